#include "ciphers/idea.h"
#include "ciphers/key_search.h"

namespace zarvelo {

namespace {

void DecryptPlain(const IdeaKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    IdeaKey key;
    for (std::size_t k = 0; k < n; ++k) {
        IdeaSetKey(key, keys[k], Direction::Decrypt);
        for (std::size_t b = 0; b < m; ++b) {
            out[k * m + b] = blocks[b];
            IdeaCryptBlock(key, out[k * m + b]);
        }
    }
    detail::WipeSearchState(&key, sizeof key);
}

}  // namespace

IdeaSearchPath IdeaSearchPathFor(CpuLevel level)
{
    return PathAtLevel<IdeaSearchPath>(level, {
        {CpuLevel::Portable, {"plain", DecryptPlain}},
    });
}

}  // namespace zarvelo
