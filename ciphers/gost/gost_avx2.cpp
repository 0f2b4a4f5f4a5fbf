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

// x ^= f(y + k): the substitution through the tables, rotated by 11.
ZARVELO_TARGET_AVX2 inline void StepAvx2(__m256i& x, const __m256i& y, const __m256i& k)
{
    const auto* tables = reinterpret_cast<const __m256i*>(&kGostShuffleTables);
    const auto* others = reinterpret_cast<const __m256i*>(kGostShuffleTables.others);
    const __m256i nibbles = _mm256_set1_epi32(0x0F0F0F0F);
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
}

template <int G>
ZARVELO_TARGET_AVX2 inline void Avx2Groups(const GostKey& key, Block64* blocks)
{
    auto* p = reinterpret_cast<__m256i*>(blocks);
    __m256i a[G], b[G];
    for (int g = 0; g < G; ++g) {
        const __m256 v0 = _mm256_castsi256_ps(_mm256_loadu_si256(p + 2 * g));
        const __m256 v1 = _mm256_castsi256_ps(_mm256_loadu_si256(p + 2 * g + 1));
        // Blocks 0, 1, 4, 5 | 2, 3, 6, 7 in the lanes; the stores below undo it.
        b[g] = _mm256_castps_si256(_mm256_shuffle_ps(v0, v1, 0x88));  // word 0, N2
        a[g] = _mm256_castps_si256(_mm256_shuffle_ps(v0, v1, 0xDD));  // word 1, N1
    }
    auto step = [](__m256i& x, const __m256i& y, const __m256i& k) ZARVELO_TARGET_AVX2 { StepAvx2(x, y, k); };
    auto broadcast = [](__m256i& r, std::uint32_t k) ZARVELO_TARGET_AVX2 { r = _mm256_set1_epi32(int(k)); };
    StepGroups(key, a, b, broadcast, step);
    for (int g = 0; g < G; ++g) {
        _mm256_storeu_si256(p + 2 * g, _mm256_unpacklo_epi32(a[g], b[g]));
        _mm256_storeu_si256(p + 2 * g + 1, _mm256_unpackhi_epi32(a[g], b[g]));
    }
}

// The key search's GOST: one key per 32-bit lane, eight to a register, two
// registers side by side. The block is the same in every lane; the subkeys
// differ, so each step adds a register of key words where the decryption
// broadcasts one.

// Word j of eight keys into register j: an 8 x 8 transpose of 32-bit words.
ZARVELO_TARGET_AVX2 inline void KeyWords(const GostKeyBytes* keys, __m256i (&w)[8])
{
    __m256i r[8];
    for (int i = 0; i < 8; ++i) r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys + i));
    __m256i t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        w[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        w[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

constexpr int kGroups = 2;

// 8 kGroups keys, m blocks: out[key * m + b].
ZARVELO_TARGET_AVX2 void Group(const GostKeyBytes* keys, const Block64* blocks, std::size_t m, Block64* out)
{
    __m256i words[kGroups][8];
    for (int g = 0; g < kGroups; ++g) KeyWords(keys + 8 * g, words[g]);
    for (std::size_t b = 0; b < m; ++b) {
        __m256i a[kGroups], c[kGroups];
        for (int g = 0; g < kGroups; ++g) {
            a[g] = _mm256_set1_epi32(int(blocks[b].w[1]));  // N1
            c[g] = _mm256_set1_epi32(int(blocks[b].w[0]));  // N2
        }
        // The decryption schedule: GostKeyOrder from its last entry to its first.
        for (int i = 0; i < 32; i += 2) {
            for (int g = 0; g < kGroups; ++g) StepAvx2(c[g], a[g], words[g][GostKeyOrder[31 - i]]);
            for (int g = 0; g < kGroups; ++g) StepAvx2(a[g], c[g], words[g][GostKeyOrder[30 - i]]);
        }
        for (int g = 0; g < kGroups; ++g) {
            alignas(32) std::uint32_t w0[8], w1[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(w0), a[g]);
            _mm256_store_si256(reinterpret_cast<__m256i*>(w1), c[g]);
            for (int k = 0; k < 8; ++k) out[(8 * g + k) * m + b] = {{w0[k], w1[k]}};
        }
    }
    WipeSearchState(words, sizeof words);
}

}  // namespace

ZARVELO_TARGET_AVX2 void GostCryptBlocksAvx2(const GostKey& key, Block64* blocks, std::size_t count)
{
    std::size_t n = 0;
    for (; n + 16 <= count; n += 16) Avx2Groups<2>(key, blocks + n);
    for (; n + 8 <= count; n += 8) Avx2Groups<1>(key, blocks + n);
    GostCryptBlocksPortable(key, blocks + n, count - n);
}

void GostSearchAvx2(const GostKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    constexpr std::size_t kKeys = 8 * kGroups;
    std::size_t k = 0;
    for (; k + kKeys <= n; k += kKeys) Group(keys + k, blocks, m, out + k * m);
    if (k < n) GostSearchPortable(keys + k, n - k, blocks, m, out + k * m);
}

}  // namespace zarvelo::detail

#endif
