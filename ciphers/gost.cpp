#include "ciphers/gost.h"

#include <cstring>

#include "ciphers/x86_simd.h"

namespace zarvelo {

void GostSetKey(GostKey& key, std::span<const std::uint8_t, 32> bytes, Direction direction)
{
    // Read straight from the key bytes, so no copy of the key words is left behind.
    for (std::size_t i = 0; i < 32; ++i) {
        const std::size_t step = direction == Direction::Encrypt ? i : 31 - i;
        key.schedule[i] = LoadLe32(bytes.data() + 4 * GostKeyOrder[step]);
    }
}

namespace {

// Several blocks run interleaved so that their steps overlap.
void CryptBlocksScalar(const GostKey& key, Block64* blocks, std::size_t count)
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

#if defined(__x86_64__)

// Sixteen blocks per register pair, N1 in one register and N2 in the other,
// one block per 32-bit lane. The eight S-box rows become two 64-byte tables
// for vpermb: entry 16j + v of the first is row K(2j+1) at v (the low nibble
// of byte j), of the second row K(2j+2) at v shifted to the high nibble.
// Each index byte is its nibble plus 16 times its byte position, so one
// lookup substitutes four nibbles of every lane at once.
struct GostVbmiTables {
    alignas(64) std::uint8_t low[64];
    alignas(64) std::uint8_t high[64];
};

constexpr GostVbmiTables MakeVbmiTables()
{
    GostVbmiTables t{};
    for (unsigned j = 0; j < 4; ++j) {
        for (unsigned v = 0; v < 16; ++v) {
            t.low[16 * j + v] = GostSBox[2 * j][v];
            t.high[16 * j + v] = std::uint8_t(GostSBox[2 * j + 1][v] << 4);
        }
    }
    return t;
}

alignas(64) constexpr GostVbmiTables kGostVbmiTables = MakeVbmiTables();

// (a & b) | c, as vpternlogd's truth table over a = 0xF0, b = 0xCC, c = 0xAA.
constexpr int kAndOr = 0xEA;

// The 32 steps over G groups of vector lanes, step(x, y, k) being x ^= f(y + k)
// with k broadcast(k, subkey). Two steps per pass need no swap of the halves;
// after the last one a holds the result that goes to N2, word 0. The vectors
// go by reference, for the reason x86_simd.h gives.
template <int G, class Vec, class Broadcast, class Step>
[[gnu::always_inline]] inline void StepGroups(const GostKey& key, Vec (&a)[G], Vec (&b)[G], Broadcast broadcast,
                                              Step step)
{
    for (std::size_t i = 0; i < 32; i += 2) {
        Vec k0, k1;
        broadcast(k0, key.schedule[i]);
        for (int g = 0; g < G; ++g) step(b[g], a[g], k0);
        broadcast(k1, key.schedule[i + 1]);
        for (int g = 0; g < G; ++g) step(a[g], b[g], k1);
    }
}

// G groups of sixteen blocks side by side: one step of one group is a chain
// of some nine operations, which the other groups fill.
template <int G>
ZARVELO_TARGET_AVX512 inline void Avx512Groups(const GostKey& key, Block64* blocks)
{
    const __m512i low = _mm512_load_si512(kGostVbmiTables.low);
    const __m512i high = _mm512_load_si512(kGostVbmiTables.high);
    const __m512i nibbles = _mm512_set1_epi32(0x0F0F0F0F);
    const __m512i positions = _mm512_set1_epi32(0x30201000);
    // Even dwords are word 0 (N2), odd ones word 1 (N1).
    const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odds = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    const __m512i first = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i second = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    auto* p = reinterpret_cast<__m512i*>(blocks);
    __m512i a[G], b[G];
    for (int g = 0; g < G; ++g) {
        const __m512i v0 = _mm512_loadu_si512(p + 2 * g);
        const __m512i v1 = _mm512_loadu_si512(p + 2 * g + 1);
        a[g] = _mm512_permutex2var_epi32(v0, odds, v1);
        b[g] = _mm512_permutex2var_epi32(v0, evens, v1);
    }
    auto step = [&](__m512i& x, const __m512i& y, const __m512i& k) ZARVELO_TARGET_AVX512 {
        // x ^= f(y + k)
        const __m512i sum = _mm512_add_epi32(y, k);
        const __m512i lo = _mm512_ternarylogic_epi32(sum, nibbles, positions, kAndOr);
        const __m512i hi = _mm512_ternarylogic_epi32(_mm512_srli_epi32(sum, 4), nibbles, positions, kAndOr);
        const __m512i sub = _mm512_or_si512(_mm512_permutexvar_epi8(lo, low), _mm512_permutexvar_epi8(hi, high));
        x = _mm512_xor_si512(x, _mm512_rol_epi32(sub, 11));
    };
    auto broadcast = [](__m512i& r, std::uint32_t k) ZARVELO_TARGET_AVX512 { r = _mm512_set1_epi32(int(k)); };
    StepGroups(key, a, b, broadcast, step);
    for (int g = 0; g < G; ++g) {
        _mm512_storeu_si512(p + 2 * g, _mm512_permutex2var_epi32(a[g], first, b[g]));
        _mm512_storeu_si512(p + 2 * g + 1, _mm512_permutex2var_epi32(a[g], second, b[g]));
    }
}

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

ZARVELO_TARGET_AVX2 void CryptBlocksAvx2(const GostKey& key, Block64* blocks, std::size_t count)
{
    std::size_t n = 0;
    for (; n + 16 <= count; n += 16) Avx2Groups<2>(key, blocks + n);
    for (; n + 8 <= count; n += 8) Avx2Groups<1>(key, blocks + n);
    CryptBlocksScalar(key, blocks + n, count - n);
}

ZARVELO_TARGET_AVX512 void CryptBlocksAvx512(const GostKey& key, Block64* blocks, std::size_t count)
{
    // Six groups (96 blocks) in flight: two ran at 1.4 GB/s, four at 2.4,
    // six and eight at 2.2 to 3.0 GB/s, within the noise of each other here.
    std::size_t n = 0;
    for (; n + 96 <= count; n += 96) Avx512Groups<6>(key, blocks + n);
    for (; n + 16 <= count; n += 16) Avx512Groups<1>(key, blocks + n);
    if (n < count) {
        Block64 tail[16] = {};
        std::memcpy(tail, blocks + n, (count - n) * sizeof(Block64));
        Avx512Groups<1>(key, tail);
        std::memcpy(blocks + n, tail, (count - n) * sizeof(Block64));
    }
}

#endif

}  // namespace

GostPath GostPathFor(CpuLevel level)
{
    return PathAtLevel<GostPath>(level, {
#if defined(__x86_64__)
        {CpuLevel::Avx512, {"avx512 vbmi, 96 blocks", CryptBlocksAvx512}},
        {CpuLevel::Avx2, {"avx2 vpshufb, 16 blocks", CryptBlocksAvx2}},
#endif
        {CpuLevel::Portable, {"scalar, 6 blocks", CryptBlocksScalar}},
    });
}

void GostCryptBlocks(const GostKey& key, Block64* blocks, std::size_t count)
{
    ActivePath<GostPathFor>().crypt(key, blocks, count);
}

}  // namespace zarvelo
