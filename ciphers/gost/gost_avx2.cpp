#include "ciphers/gost/gost_lanes.h"
#include "ciphers/x86_simd.h"

#if defined(__x86_64__)

namespace zarvelo::detail {

namespace {

// Eight blocks per register pair with AVX2, one block per 32-bit lane, two
// pairs side by side (1.3 to 1.5 times the scalar form, one pair 1.1). vpshufb
// looks up sixteen-entry tables, the same table for every byte, so each byte
// position takes its own two lookups (its low and high nibble); an index byte
// with its top bit set yields 0, which keeps each lookup to its position.
struct GostShuffleTables {
    alignas(32) std::uint8_t low[4][32];
    alignas(32) std::uint8_t high[4][32];
    alignas(32) std::uint8_t others[4][32];  // 0x80 in the bytes of the other positions
};

constexpr GostShuffleTables MakeShuffleTables()
{
    GostShuffleTables t{};
    for (unsigned j = 0; j < 4; ++j) {
        for (unsigned i = 0; i < 32; ++i) {
            t.low[j][i] = GostSBox[2 * j][i % 16];
            t.high[j][i] = std::uint8_t(GostSBox[2 * j + 1][i % 16] << 4);
            t.others[j][i] = i % 4 == j ? 0 : 0x80;
        }
    }
    return t;
}

alignas(32) constexpr GostShuffleTables kGostShuffleTables = MakeShuffleTables();

template <int G>
ZARVELO_TARGET_AVX2 inline void Avx2Groups(const GostKey& key, Block64* blocks)
{
    const auto* tables = reinterpret_cast<const __m256i*>(&kGostShuffleTables);
    const auto* others = reinterpret_cast<const __m256i*>(kGostShuffleTables.others);
    const __m256i nibbles = _mm256_set1_epi32(0x0F0F0F0F);
    auto* p = reinterpret_cast<__m256i*>(blocks);
    __m256i a[G], b[G];
    for (int g = 0; g < G; ++g) {
        const __m256 v0 = _mm256_castsi256_ps(_mm256_loadu_si256(p + 2 * g));
        const __m256 v1 = _mm256_castsi256_ps(_mm256_loadu_si256(p + 2 * g + 1));
        // Blocks 0, 1, 4, 5 | 2, 3, 6, 7 in the lanes; the stores below undo it.
        b[g] = _mm256_castps_si256(_mm256_shuffle_ps(v0, v1, 0x88));  // word 0, N2
        a[g] = _mm256_castps_si256(_mm256_shuffle_ps(v0, v1, 0xDD));  // word 1, N1
    }
    auto step = [&](__m256i& x, const __m256i& y, const __m256i& k) ZARVELO_TARGET_AVX2 {
        const __m256i sum = _mm256_add_epi32(y, k);
        const __m256i lo = _mm256_and_si256(sum, nibbles);
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(sum, 4), nibbles);
        __m256i part[4];
        for (int j = 0; j < 4; ++j) {
            const __m256i other = _mm256_load_si256(others + j);
            const __m256i low = _mm256_load_si256(tables + j), high = _mm256_load_si256(tables + 4 + j);
            part[j] = _mm256_or_si256(_mm256_shuffle_epi8(low, _mm256_or_si256(lo, other)),
                                      _mm256_shuffle_epi8(high, _mm256_or_si256(hi, other)));
        }
        const __m256i sub = _mm256_or_si256(_mm256_or_si256(part[0], part[1]), _mm256_or_si256(part[2], part[3]));
        x = _mm256_xor_si256(x, _mm256_or_si256(_mm256_slli_epi32(sub, 11), _mm256_srli_epi32(sub, 21)));
    };
    auto broadcast = [](__m256i& r, std::uint32_t k) ZARVELO_TARGET_AVX2 { r = _mm256_set1_epi32(int(k)); };
    StepGroups(key, a, b, broadcast, step);
    for (int g = 0; g < G; ++g) {
        _mm256_storeu_si256(p + 2 * g, _mm256_unpacklo_epi32(a[g], b[g]));
        _mm256_storeu_si256(p + 2 * g + 1, _mm256_unpackhi_epi32(a[g], b[g]));
    }
}

}  // namespace

ZARVELO_TARGET_AVX2 void GostCryptBlocksAvx2(const GostKey& key, Block64* blocks, std::size_t count)
{
    std::size_t n = 0;
    for (; n + 16 <= count; n += 16) Avx2Groups<2>(key, blocks + n);
    for (; n + 8 <= count; n += 8) Avx2Groups<1>(key, blocks + n);
    GostCryptBlocksPortable(key, blocks + n, count - n);
}

}  // namespace zarvelo::detail

#endif
