#include "ciphers/gost/gost.h"

namespace zarvelo {

void GostSetKey(GostKey& key, std::span<const std::uint8_t, 32> bytes, Direction direction)
{
    // Read straight from the key bytes, so no copy of the key words is left behind.
    for (std::size_t i = 0; i < 32; ++i) {
        const std::size_t step = direction == Direction::Encrypt ? i : 31 - i;
        key.schedule[i] = LoadLe32(bytes.data() + 4 * GostKeyOrder[step]);
    }
}

namespace detail {

// Several blocks run interleaved so that their steps overlap.
void GostCryptBlocksPortable(const GostKey& key, Block64* blocks, std::size_t count)
{
    // Six blocks at a time ran 10% faster than four and as fast as eight;
    // unrolling the inner loops made it 1.5 times as fast.
    constexpr std::size_t kLanes = 6;
    std::size_t n = 0;
    for (; n + kLanes <= count; n += kLanes) {
        Block64* p = blocks + n;
        std::array<std::uint64_t, kLanes> a, b;
        for (std::size_t j = 0; j < kLanes; ++j) {
            a[j] = std::uint64_t(p[j].w[1]) << 3;
            b[j] = std::uint64_t(p[j].w[0]) << 3;
        }
        for (std::size_t i = 0; i < 32; i += 2) {
#pragma GCC unroll 6
            for (std::size_t j = 0; j < kLanes; ++j) b[j] = detail::GostStep(a[j], b[j], key.schedule[i]);
#pragma GCC unroll 6
            for (std::size_t j = 0; j < kLanes; ++j) a[j] = detail::GostStep(b[j], a[j], key.schedule[i + 1]);
        }
        for (std::size_t j = 0; j < kLanes; ++j) {
            p[j].w[0] = std::uint32_t(a[j] >> 3);
            p[j].w[1] = std::uint32_t(b[j] >> 3);
        }
    }
    for (; n < count; ++n) GostCryptBlock(key, blocks[n]);
}

}  // namespace detail

GostPath GostPathFor(CpuLevel level)
{
    return PathAtLevel(level, kGostPaths);
}

void GostCryptBlocks(const GostKey& key, Block64* blocks, std::size_t count)
{
    ActivePath<GostPathFor>().crypt(key, blocks, count);
}

namespace detail {

void GostSearchPlain(const GostKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    SearchKeyByKey<GostKey>(
        keys, n, blocks, m, out,
        [](GostKey& key, const GostKeyBytes& bytes) { GostSetKey(key, bytes, Direction::Decrypt); },
        [](const GostKey& key, Block64& block) { GostCryptBlock(key, block); });
}

// Six keys side by side, as the decryption path runs six blocks: each
// step's table loads of one overlap the others'.
void GostSearchPortable(const GostKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    constexpr std::size_t kLanes = 6;
    GostKey key[kLanes];
    std::size_t k = 0;
    for (; k + kLanes <= n; k += kLanes) {
        for (std::size_t j = 0; j < kLanes; ++j) GostSetKey(key[j], keys[k + j], Direction::Decrypt);
        for (std::size_t b = 0; b < m; ++b) {
            std::uint64_t a[kLanes], c[kLanes];
            for (std::size_t j = 0; j < kLanes; ++j) {
                a[j] = std::uint64_t(blocks[b].w[1]) << 3;
                c[j] = std::uint64_t(blocks[b].w[0]) << 3;
            }
            for (std::size_t i = 0; i < 32; i += 2) {
#pragma GCC unroll 6
                for (std::size_t j = 0; j < kLanes; ++j) c[j] = GostStep(a[j], c[j], key[j].schedule[i]);
#pragma GCC unroll 6
                for (std::size_t j = 0; j < kLanes; ++j) a[j] = GostStep(c[j], a[j], key[j].schedule[i + 1]);
            }
            for (std::size_t j = 0; j < kLanes; ++j)
                out[(k + j) * m + b] = {{std::uint32_t(a[j] >> 3), std::uint32_t(c[j] >> 3)}};
        }
    }
    WipeSearchState(key, sizeof key);
    GostSearchPlain(keys + k, n - k, blocks, m, out + k * m);
}

}  // namespace detail

GostSearchPath GostSearchPathFor(CpuLevel level) { return PathAtLevel(level, kGostSearchPaths); }

}  // namespace zarvelo
