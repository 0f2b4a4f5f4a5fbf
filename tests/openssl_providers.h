#pragma once

#include <openssl/evp.h>
#include <openssl/provider.h>

namespace zarvelo::test {

// OpenSSL's legacy provider, where EVP finds Blowfish, single DES and RC4,
// with the default one beside it, without which nothing else is found.
// Loaded once for the process and kept until it ends; false when either is
// missing.
inline bool LoadOpenSslLegacy()
{
    static const bool loaded =
        OSSL_PROVIDER_load(nullptr, "legacy") != nullptr && OSSL_PROVIDER_load(nullptr, "default") != nullptr;
    return loaded;
}

}  // namespace zarvelo::test
