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
    constexpr std::size_t kWidth = 6;
    std::size_t n = 0;
    for (; n + kWidth <= count; n += kWidth) {
        Block64* p = blocks + n;
        std::array<std::uint64_t, kWidth> a, b;
        for (std::size_t j = 0; j < kWidth; ++j) {
            a[j] = std::uint64_t(p[j].w[1]) << 3;
            b[j] = std::uint64_t(p[j].w[0]) << 3;
        }
        for (std::size_t i = 0; i < 32; i += 2) {
#pragma GCC unroll 6
            for (std::size_t j = 0; j < kWidth; ++j) b[j] = GostStep(a[j], b[j], key.schedule[i]);
#pragma GCC unroll 6
            for (std::size_t j = 0; j < kWidth; ++j) a[j] = GostStep(b[j], a[j], key.schedule[i + 1]);
        }
        for (std::size_t j = 0; j < kWidth; ++j) {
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

alignas(64) constexpr GostVbmiTables kVbmiTables = MakeVbmiTables();

// (a & b) | c, as vpternlogd's truth table over a = 0xF0, b = 0xCC, c = 0xAA.
constexpr int kAndOr = 0xEA;

// G groups of sixteen blocks side by side: one step of one group is a chain
// of some nine operations, which the other groups fill.
template <int G>
ZARVELO_TARGET_AVX512 inline void Avx512Groups(const GostKey& key, Block64* blocks)
{
    const __m512i low = _mm512_load_si512(kVbmiTables.low);
    const __m512i high = _mm512_load_si512(kVbmiTables.high);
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
    auto step = [&](__m512i& x, __m512i y, const __m512i k) ZARVELO_TARGET_AVX512 {
        // x ^= f(y + k)
        const __m512i sum = _mm512_add_epi32(y, k);
        const __m512i lo = _mm512_ternarylogic_epi32(sum, nibbles, positions, kAndOr);
        const __m512i hi = _mm512_ternarylogic_epi32(_mm512_srli_epi32(sum, 4), nibbles, positions, kAndOr);
        const __m512i sub = _mm512_or_si512(_mm512_permutexvar_epi8(lo, low), _mm512_permutexvar_epi8(hi, high));
        x = _mm512_xor_si512(x, _mm512_rol_epi32(sub, 11));
    };
    for (std::size_t i = 0; i < 32; i += 2) {
        const __m512i k0 = _mm512_set1_epi32(int(key.schedule[i]));
        for (int g = 0; g < G; ++g) step(b[g], a[g], k0);
        const __m512i k1 = _mm512_set1_epi32(int(key.schedule[i + 1]));
        for (int g = 0; g < G; ++g) step(a[g], b[g], k1);
    }
    // After the last step a holds the result that goes to N2, word 0.
    for (int g = 0; g < G; ++g) {
        _mm512_storeu_si512(p + 2 * g, _mm512_permutex2var_epi32(a[g], first, b[g]));
        _mm512_storeu_si512(p + 2 * g + 1, _mm512_permutex2var_epi32(a[g], second, b[g]));
    }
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
#if defined(__x86_64__)
    if (UsableCpuLevel(level) >= CpuLevel::Avx512) return {"avx512 vbmi, 96 blocks", CryptBlocksAvx512};
#else
    (void)level;
#endif
    return {"scalar, 6 blocks", CryptBlocksScalar};
}

void GostCryptBlocks(const GostKey& key, Block64* blocks, std::size_t count)
{
    static const auto crypt = GostPathFor(ActiveCpuLevel()).crypt;
    crypt(key, blocks, count);
}

}  // namespace zarvelo
