#include "ciphers/gost.h"
#include "ciphers/key_search.h"

namespace zarvelo {

#if defined(__x86_64__)
namespace detail {
void GostSearchAvx2(const GostKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out);
}  // namespace detail
#endif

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

// Six keys side by side, as the decryption path runs six blocks: each
// step's table loads of one overlap the others'.
void DecryptInterleaved(const GostKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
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
                for (std::size_t j = 0; j < kLanes; ++j) c[j] = detail::GostStep(a[j], c[j], key[j].schedule[i]);
#pragma GCC unroll 6
                for (std::size_t j = 0; j < kLanes; ++j) a[j] = detail::GostStep(c[j], a[j], key[j].schedule[i + 1]);
            }
            for (std::size_t j = 0; j < kLanes; ++j)
                out[(k + j) * m + b] = {{std::uint32_t(a[j] >> 3), std::uint32_t(c[j] >> 3)}};
        }
    }
    detail::WipeSearchState(key, sizeof key);
    DecryptPlain(keys + k, n - k, blocks, m, out + k * m);
}

}  // namespace

GostSearchPath GostSearchPathFor(CpuLevel level)
{
    return PathAtLevel<GostSearchPath>(level, {
#if defined(__x86_64__)
        {CpuLevel::Avx2, {"avx2 vpshufb, 16 keys", detail::GostSearchAvx2}},
#endif
        {CpuLevel::Portable, {"scalar, 6 keys", DecryptInterleaved}},
    });
}

GostSearchPath GostSearchPlain() { return {"plain", DecryptPlain}; }

}  // namespace zarvelo
