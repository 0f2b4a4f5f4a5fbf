#include <cstring>

#include "ciphers/gost/gost_lanes.h"
#include "ciphers/x86_simd.h"

#if defined(__x86_64__)

namespace zarvelo::detail {

namespace {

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

}  // namespace

ZARVELO_TARGET_AVX512 void GostCryptBlocksAvx512(const GostKey& key, Block64* blocks, std::size_t count)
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

}  // namespace zarvelo::detail

#endif
