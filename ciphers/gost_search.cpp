#include "ciphers/gost.h"
#include "ciphers/key_search.h"

namespace zarvelo {

namespace {

void DecryptPlain(const GostKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    GostKey key;
    for (std::size_t k = 0; k < n; ++k) {
        GostSetKey(key, keys[k], Direction::Decrypt);
        for (std::size_t b = 0; b < m; ++b) {
            out[k * m + b] = blocks[b];
            GostCryptBlock(key, out[k * m + b]);
        }
    }
    detail::WipeSearchState(&key, sizeof key);
}

}  // namespace

GostSearchPath GostSearchPathFor(CpuLevel level)
{
    return PathAtLevel<GostSearchPath>(level, {
        {CpuLevel::Portable, {"plain", DecryptPlain}},
    });
}

}  // namespace zarvelo
