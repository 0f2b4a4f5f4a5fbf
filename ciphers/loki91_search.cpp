#include "ciphers/loki91.h"
#include "ciphers/key_search.h"

namespace zarvelo {

namespace {

void DecryptPlain(const LokiKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    LokiKey key;
    for (std::size_t k = 0; k < n; ++k) {
        LokiSetKey(key, keys[k], Direction::Decrypt);
        for (std::size_t b = 0; b < m; ++b) {
            out[k * m + b] = blocks[b];
            LokiCryptBlock(key, out[k * m + b]);
        }
    }
    detail::WipeSearchState(&key, sizeof key);
}

}  // namespace

LokiSearchPath LokiSearchPathFor(CpuLevel level)
{
    return PathAtLevel<LokiSearchPath>(level, {
        {CpuLevel::Portable, {"plain", DecryptPlain}},
    });
}

}  // namespace zarvelo
