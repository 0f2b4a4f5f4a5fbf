#include "ciphers/des.h"
#include "ciphers/key_search.h"

namespace zarvelo {

namespace {

void DecryptPlain(const DesKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    DesKey key;
    for (std::size_t k = 0; k < n; ++k) {
        DesSetKey(key, keys[k], Direction::Decrypt);
        for (std::size_t b = 0; b < m; ++b) {
            out[k * m + b] = blocks[b];
            DesCryptBlock(key, out[k * m + b]);
        }
    }
    detail::WipeSearchState(&key, sizeof key);
}

}  // namespace

DesSearchPath DesSearchPathFor(CpuLevel level)
{
    return PathAtLevel<DesSearchPath>(level, {
        {CpuLevel::Portable, {"plain", DecryptPlain}},
    });
}

}  // namespace zarvelo
