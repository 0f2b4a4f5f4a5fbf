#include <cstring>

#include "ciphers/key_search.h"
#include "ciphers/rc4.h"

namespace zarvelo {

namespace {

void KeystreamPlain(const KeyText* keys, std::size_t n, std::size_t bytes, std::uint8_t* out)
{
    Rc4State state;
    for (std::size_t k = 0; k < n; ++k) {
        Rc4SetKey(state, keys[k]);
        std::uint8_t* ks = out + k * bytes;
        std::memset(ks, 0, bytes);
        Rc4CryptPortable(state, ks, ks, bytes);
    }
    detail::WipeSearchState(&state, sizeof state);
}

}  // namespace

Rc4SearchPath Rc4SearchPathFor(CpuLevel level)
{
    return PathAtLevel<Rc4SearchPath>(level, {
        {CpuLevel::Portable, {"plain", KeystreamPlain}},
    });
}

}  // namespace zarvelo
