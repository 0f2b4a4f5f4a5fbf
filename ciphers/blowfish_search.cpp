#include "ciphers/blowfish.h"
#include "ciphers/key_search.h"

namespace zarvelo {

namespace {

void DecryptPlain(const KeyText* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    BlowfishKey key;
    for (std::size_t k = 0; k < n; ++k) {
        BlowfishSetKey(key, keys[k]);
        for (std::size_t b = 0; b < m; ++b) {
            Block64& x = out[k * m + b];
            x = blocks[b];
            BlowfishDecryptBlock(key, x.w[0], x.w[1]);
        }
    }
    detail::WipeSearchState(&key, sizeof key);
}

}  // namespace

BlowfishSearchPath BlowfishSearchPathFor(CpuLevel level)
{
    return PathAtLevel<BlowfishSearchPath>(level, {
        {CpuLevel::Portable, {"plain", DecryptPlain}},
    });
}

}  // namespace zarvelo
