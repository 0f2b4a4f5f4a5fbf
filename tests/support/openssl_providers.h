#pragma once

#include <openssl/evp.h>
#include <openssl/provider.h>

namespace zarvelo::test {

// OpenSSL's legacy provider, where EVP finds Blowfish, single DES and RC4,
// with the default one beside it, without which nothing else is found.
// Loaded once for the process and unloaded as it ends, so that a leak check
// finds nothing of them; false when either is missing.
inline bool LoadOpenSslLegacy()
{
    struct Providers {
        OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
        ~Providers()
        {
            if (standard) OSSL_PROVIDER_unload(standard);
            if (legacy) OSSL_PROVIDER_unload(legacy);
        }
    };
    static const Providers providers;
    return providers.legacy && providers.standard;
}

}  // namespace zarvelo::test
