#include "ciphers/idea.h"

#include <cstring>

#include "ciphers/x86_simd.h"

namespace zarvelo {

std::uint16_t IdeaInverse(std::uint16_t x)
{
    if (x <= 1)
        return x;
    // Extended Euclid on 65537 and x, keeping only the coefficient of x.
    std::int32_t r0 = 65537, r1 = x;
    std::int32_t s0 = 0, s1 = 1;
    while (r1 != 0) {
        const std::int32_t q = r0 / r1;
        const std::int32_t r2 = r0 - q * r1;
        const std::int32_t s2 = s0 - q * s1;
        r0 = r1;
        r1 = r2;
        s0 = s1;
        s1 = s2;
    }
    return std::uint16_t(s0 < 0 ? s0 + 65537 : s0);
}

void IdeaRotateKey(std::array<std::uint16_t, 8>& t)
{
    auto join = [](std::uint16_t left, std::uint16_t right) {
        return std::uint16_t(left << 9 | right >> 7);
    };
    const std::array<std::uint16_t, 8> s = t;
    t[0] = join(s[0], s[1]);
    t[1] = join(s[7], s[0]);
    t[2] = join(s[6], s[7]);
    t[3] = join(s[5], s[6]);
    t[4] = join(s[4], s[5]);
    t[5] = join(s[3], s[4]);
    t[6] = join(s[2], s[3]);
    t[7] = join(s[1], s[2]);
}

void IdeaExpandKey(IdeaKey& key, std::span<const std::uint8_t, 16> bytes)
{
    std::array<std::uint16_t, 8> t;
    for (std::size_t i = 0; i < 8; ++i) {
        t[i] = std::uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        key.subkeys[i] = t[i];
    }
    for (std::size_t i = 8; i < 52; ++i) {
        if (i % 8 == 0)
            IdeaRotateKey(t);
        key.subkeys[i] = t[i % 8];
    }
}

void IdeaInvertKey(IdeaKey& key)
{
    std::array<std::uint16_t, 52> s;
    for (std::size_t i = 0; i < 52; ++i)
        s[i] = key.subkeys[IdeaDecryptOrder[i]];
    for (std::size_t i = 0; i < 52; i += 6) {
        key.subkeys[i] = IdeaInverse(s[i]);
        key.subkeys[i + 1] = std::uint16_t(-s[i + 1]);
        key.subkeys[i + 2] = std::uint16_t(-s[i + 2]);
        key.subkeys[i + 3] = IdeaInverse(s[i + 3]);
        if (i + 4 < 52) {
            key.subkeys[i + 4] = s[i + 4];
            key.subkeys[i + 5] = s[i + 5];
        }
    }
}

void IdeaSetKey(IdeaKey& key, std::span<const std::uint8_t, 16> bytes, Direction direction)
{
    IdeaExpandKey(key, bytes);
    if (direction == Direction::Decrypt)
        IdeaInvertKey(key);
}

namespace {

#if defined(__x86_64__)

// Lane arithmetic, as in IdeaMul: the low half minus the high half of the
// product, plus one when that borrows; a product of 0 means a factor stood
// for 65536 and gives 1 - a - b. `oneMinusB` is 1 - b in every lane.
inline __m128i MulSse2(__m128i a, __m128i b, __m128i oneMinusB)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_mullo_epi16(a, b);
    const __m128i hi = _mm_mulhi_epu16(a, b);
    const __m128i noBorrow = _mm_cmpeq_epi16(_mm_subs_epu16(hi, lo), zero);
    const __m128i r = _mm_sub_epi16(_mm_add_epi16(_mm_sub_epi16(lo, hi), noBorrow), _mm_set1_epi16(-1));
    const __m128i zeroProduct = _mm_cmpeq_epi16(_mm_or_si128(lo, hi), zero);
    return _mm_or_si128(r, _mm_and_si128(zeroProduct, _mm_sub_epi16(oneMinusB, a)));
}

inline __m128i MulSse2(__m128i a, std::uint16_t k)
{
    return MulSse2(a, _mm_set1_epi16(std::int16_t(k)), _mm_set1_epi16(std::int16_t(1 - k)));
}

inline __m128i AddSse2(__m128i a, std::uint16_t k) { return _mm_add_epi16(a, _mm_set1_epi16(std::int16_t(k))); }

// Eight blocks: four registers of two blocks each become one register per
// word X1 to X4 (block order inside the registers does not matter, as long as
// the way back mirrors it).
void Sse2Step(const IdeaKey& key, Block64* blocks)
{
    auto* p = reinterpret_cast<__m128i*>(blocks);
    __m128i r[4];
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(p + i);
        r[i] = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));  // a1 b1 a2 b2 a3 b3 a4 b4
    }
    __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]);
    __m128i t1 = _mm_unpackhi_epi32(r[0], r[1]);
    __m128i t2 = _mm_unpacklo_epi32(r[2], r[3]);
    __m128i t3 = _mm_unpackhi_epi32(r[2], r[3]);
    __m128i x1 = _mm_unpacklo_epi64(t0, t2);
    __m128i x2 = _mm_unpackhi_epi64(t0, t2);
    __m128i x3 = _mm_unpacklo_epi64(t1, t3);
    __m128i x4 = _mm_unpackhi_epi64(t1, t3);

    const std::uint16_t* z = key.subkeys.data();
    for (int round = 0; round < 8; ++round, z += 6) {
        const __m128i a = MulSse2(x1, z[0]);
        const __m128i b = AddSse2(x2, z[1]);
        const __m128i c = AddSse2(x3, z[2]);
        const __m128i d = MulSse2(x4, z[3]);
        const __m128i e = MulSse2(_mm_xor_si128(a, c), z[4]);
        const __m128i f = MulSse2(_mm_add_epi16(_mm_xor_si128(b, d), e), z[5]);
        const __m128i g = _mm_add_epi16(e, f);
        x1 = _mm_xor_si128(a, f);
        x2 = _mm_xor_si128(c, f);
        x3 = _mm_xor_si128(b, g);
        x4 = _mm_xor_si128(d, g);
    }
    const __m128i y1 = MulSse2(x1, z[0]);
    const __m128i y2 = AddSse2(x3, z[1]);
    const __m128i y3 = AddSse2(x2, z[2]);
    const __m128i y4 = MulSse2(x4, z[3]);

    // The dword transpose is its own inverse.
    t0 = _mm_unpacklo_epi32(y1, y2);
    t1 = _mm_unpackhi_epi32(y1, y2);
    t2 = _mm_unpacklo_epi32(y3, y4);
    t3 = _mm_unpackhi_epi32(y3, y4);
    r[0] = _mm_unpacklo_epi64(t0, t2);
    r[1] = _mm_unpackhi_epi64(t0, t2);
    r[2] = _mm_unpacklo_epi64(t1, t3);
    r[3] = _mm_unpackhi_epi64(t1, t3);
    for (int i = 0; i < 4; ++i) {
        // a1 b1 a2 b2 a3 b3 a4 b4 -> a1 a2 b1 b2 a3 a4 b3 b4 -> a1 a2 a3 a4 b1 b2 b3 b4
        __m128i v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(r[i], 0xD8), 0xD8);
        _mm_storeu_si128(p + i, _mm_shuffle_epi32(v, 0xD8));
    }
}

__attribute__((target("avx2"))) inline __m256i MulAvx2(__m256i a, __m256i b, __m256i oneMinusB)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_mullo_epi16(a, b);
    const __m256i hi = _mm256_mulhi_epu16(a, b);
    const __m256i borrow = _mm256_min_epu16(_mm256_subs_epu16(hi, lo), _mm256_set1_epi16(1));
    const __m256i r = _mm256_add_epi16(_mm256_sub_epi16(lo, hi), borrow);
    const __m256i zeroProduct = _mm256_cmpeq_epi16(_mm256_or_si256(lo, hi), zero);
    return _mm256_or_si256(r, _mm256_and_si256(zeroProduct, _mm256_sub_epi16(oneMinusB, a)));
}

__attribute__((target("avx2"))) inline __m256i MulAvx2(__m256i a, std::uint16_t k)
{
    return MulAvx2(a, _mm256_set1_epi16(std::int16_t(k)), _mm256_set1_epi16(std::int16_t(1 - k)));
}

__attribute__((target("avx2"))) inline __m256i AddAvx2(__m256i a, std::uint16_t k)
{
    return _mm256_add_epi16(a, _mm256_set1_epi16(std::int16_t(k)));
}

// Sixteen blocks, four per register; the word grouping works inside each
// 128-bit half as in Sse2Step.
__attribute__((target("avx2"))) void Avx2Step(const IdeaKey& key, Block64* blocks)
{
    const __m256i group = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                           0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i ungroup = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15,  //
                                             0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    auto* p = reinterpret_cast<__m256i*>(blocks);
    __m256i r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = _mm256_shuffle_epi8(_mm256_loadu_si256(p + i), group);
    __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
    __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
    __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    __m256i x1 = _mm256_unpacklo_epi64(t0, t2);
    __m256i x2 = _mm256_unpackhi_epi64(t0, t2);
    __m256i x3 = _mm256_unpacklo_epi64(t1, t3);
    __m256i x4 = _mm256_unpackhi_epi64(t1, t3);

    const std::uint16_t* z = key.subkeys.data();
    for (int round = 0; round < 8; ++round, z += 6) {
        const __m256i a = MulAvx2(x1, z[0]);
        const __m256i b = AddAvx2(x2, z[1]);
        const __m256i c = AddAvx2(x3, z[2]);
        const __m256i d = MulAvx2(x4, z[3]);
        const __m256i e = MulAvx2(_mm256_xor_si256(a, c), z[4]);
        const __m256i f = MulAvx2(_mm256_add_epi16(_mm256_xor_si256(b, d), e), z[5]);
        const __m256i g = _mm256_add_epi16(e, f);
        x1 = _mm256_xor_si256(a, f);
        x2 = _mm256_xor_si256(c, f);
        x3 = _mm256_xor_si256(b, g);
        x4 = _mm256_xor_si256(d, g);
    }
    const __m256i y1 = MulAvx2(x1, z[0]);
    const __m256i y2 = AddAvx2(x3, z[1]);
    const __m256i y3 = AddAvx2(x2, z[2]);
    const __m256i y4 = MulAvx2(x4, z[3]);

    t0 = _mm256_unpacklo_epi32(y1, y2);
    t1 = _mm256_unpackhi_epi32(y1, y2);
    t2 = _mm256_unpacklo_epi32(y3, y4);
    t3 = _mm256_unpackhi_epi32(y3, y4);
    r[0] = _mm256_unpacklo_epi64(t0, t2);
    r[1] = _mm256_unpackhi_epi64(t0, t2);
    r[2] = _mm256_unpacklo_epi64(t1, t3);
    r[3] = _mm256_unpackhi_epi64(t1, t3);
    for (int i = 0; i < 4; ++i)
        _mm256_storeu_si256(p + i, _mm256_shuffle_epi8(r[i], ungroup));
}

// Runs `step` over whole groups of N blocks and once more over the tail,
// padded in a local copy.
template <std::size_t N, typename Step>
void InGroups(const IdeaKey& key, Block64* blocks, std::size_t count, Step step)
{
    std::size_t i = 0;
    for (; i + N <= count; i += N)
        step(key, blocks + i);
    if (i < count) {
        Block64 tail[N] = {};
        std::memcpy(tail, blocks + i, (count - i) * sizeof(Block64));
        step(key, tail);
        std::memcpy(blocks + i, tail, (count - i) * sizeof(Block64));
    }
}

// Lane arithmetic as in MulSse2; a zero product selects 1 - a - b by mask.
ZARVELO_TARGET_AVX512 inline __m512i MulAvx512(__m512i a, __m512i b, __m512i oneMinusB)
{
    const __m512i lo = _mm512_mullo_epi16(a, b);
    const __m512i hi = _mm512_mulhi_epu16(a, b);
    const __m512i borrow = _mm512_min_epu16(_mm512_subs_epu16(hi, lo), _mm512_set1_epi16(1));
    const __m512i r = _mm512_add_epi16(_mm512_sub_epi16(lo, hi), borrow);
    const __mmask32 zeroProduct = _mm512_cmpeq_epi16_mask(_mm512_or_si512(lo, hi), _mm512_setzero_si512());
    return _mm512_mask_sub_epi16(r, zeroProduct, oneMinusB, a);
}

ZARVELO_TARGET_AVX512 inline __m512i MulAvx512(__m512i a, std::uint16_t k)
{
    return MulAvx512(a, _mm512_set1_epi16(std::int16_t(k)), _mm512_set1_epi16(std::int16_t(1 - k)));
}

ZARVELO_TARGET_AVX512 inline __m512i AddAvx512(__m512i a, std::uint16_t k)
{
    return _mm512_add_epi16(a, _mm512_set1_epi16(std::int16_t(k)));
}

// G groups of thirty-two blocks, eight per register, grouped within each
// 128-bit lane as in Avx2Step. One group's round is a chain of three
// multiplications; a second group fills their latency.
template <int G>
ZARVELO_TARGET_AVX512 void Avx512Step(const IdeaKey& key, Block64* blocks)
{
    const __m512i group = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
    const __m512i ungroup =
        _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15));
    auto* p = reinterpret_cast<__m512i*>(blocks);
    __m512i x1[G], x2[G], x3[G], x4[G];
    for (int g = 0; g < G; ++g) {
        __m512i r[4];
        for (int i = 0; i < 4; ++i)
            r[i] = _mm512_shuffle_epi8(_mm512_loadu_si512(p + 4 * g + i), group);
        const __m512i t0 = _mm512_unpacklo_epi32(r[0], r[1]);
        const __m512i t1 = _mm512_unpackhi_epi32(r[0], r[1]);
        const __m512i t2 = _mm512_unpacklo_epi32(r[2], r[3]);
        const __m512i t3 = _mm512_unpackhi_epi32(r[2], r[3]);
        x1[g] = _mm512_unpacklo_epi64(t0, t2);
        x2[g] = _mm512_unpackhi_epi64(t0, t2);
        x3[g] = _mm512_unpacklo_epi64(t1, t3);
        x4[g] = _mm512_unpackhi_epi64(t1, t3);
    }

    const std::uint16_t* z = key.subkeys.data();
    for (int round = 0; round < 8; ++round, z += 6) {
        const __m512i z0 = _mm512_set1_epi16(std::int16_t(z[0])), n0 = _mm512_set1_epi16(std::int16_t(1 - z[0]));
        const __m512i z3 = _mm512_set1_epi16(std::int16_t(z[3])), n3 = _mm512_set1_epi16(std::int16_t(1 - z[3]));
        const __m512i z4 = _mm512_set1_epi16(std::int16_t(z[4])), n4 = _mm512_set1_epi16(std::int16_t(1 - z[4]));
        const __m512i z5 = _mm512_set1_epi16(std::int16_t(z[5])), n5 = _mm512_set1_epi16(std::int16_t(1 - z[5]));
        for (int g = 0; g < G; ++g) {
            const __m512i a = MulAvx512(x1[g], z0, n0);
            const __m512i b = AddAvx512(x2[g], z[1]);
            const __m512i c = AddAvx512(x3[g], z[2]);
            const __m512i d = MulAvx512(x4[g], z3, n3);
            const __m512i e = MulAvx512(_mm512_xor_si512(a, c), z4, n4);
            const __m512i f = MulAvx512(_mm512_add_epi16(_mm512_xor_si512(b, d), e), z5, n5);
            const __m512i h = _mm512_add_epi16(e, f);
            x1[g] = _mm512_xor_si512(a, f);
            x2[g] = _mm512_xor_si512(c, f);
            x3[g] = _mm512_xor_si512(b, h);
            x4[g] = _mm512_xor_si512(d, h);
        }
    }
    for (int g = 0; g < G; ++g) {
        const __m512i y1 = MulAvx512(x1[g], z[0]);
        const __m512i y2 = AddAvx512(x3[g], z[1]);
        const __m512i y3 = AddAvx512(x2[g], z[2]);
        const __m512i y4 = MulAvx512(x4[g], z[3]);
        const __m512i t0 = _mm512_unpacklo_epi32(y1, y2);
        const __m512i t1 = _mm512_unpackhi_epi32(y1, y2);
        const __m512i t2 = _mm512_unpacklo_epi32(y3, y4);
        const __m512i t3 = _mm512_unpackhi_epi32(y3, y4);
        _mm512_storeu_si512(p + 4 * g + 0, _mm512_shuffle_epi8(_mm512_unpacklo_epi64(t0, t2), ungroup));
        _mm512_storeu_si512(p + 4 * g + 1, _mm512_shuffle_epi8(_mm512_unpackhi_epi64(t0, t2), ungroup));
        _mm512_storeu_si512(p + 4 * g + 2, _mm512_shuffle_epi8(_mm512_unpacklo_epi64(t1, t3), ungroup));
        _mm512_storeu_si512(p + 4 * g + 3, _mm512_shuffle_epi8(_mm512_unpackhi_epi64(t1, t3), ungroup));
    }
}

void CryptBlocksSse2(const IdeaKey& key, Block64* blocks, std::size_t count)
{
    InGroups<8>(key, blocks, count, Sse2Step);
}

void CryptBlocksAvx2(const IdeaKey& key, Block64* blocks, std::size_t count)
{
    InGroups<16>(key, blocks, count, Avx2Step);
}

void CryptBlocksAvx512(const IdeaKey& key, Block64* blocks, std::size_t count)
{
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64)
        Avx512Step<2>(key, blocks + i);
    InGroups<32>(key, blocks + i, count - i, Avx512Step<1>);
}

#endif

void CryptBlocksScalar(const IdeaKey& key, Block64* blocks, std::size_t count)
{
    // The blocks are independent, so out-of-order execution overlaps them.
    for (std::size_t i = 0; i < count; ++i)
        IdeaCryptBlock(key, blocks[i]);
}

}  // namespace

IdeaPath IdeaPathFor(CpuLevel level)
{
    switch (UsableCpuLevel(level)) {
#if defined(__x86_64__)
    case CpuLevel::Avx512: return {"avx512bw, 64 blocks", CryptBlocksAvx512};
    case CpuLevel::Avx2: return {"avx2, 16 blocks", CryptBlocksAvx2};
    case CpuLevel::Sse2: return {"sse2, 8 blocks", CryptBlocksSse2};
#endif
    default: return {"scalar", CryptBlocksScalar};
    }
}

void IdeaCryptBlocks(const IdeaKey& key, Block64* blocks, std::size_t count)
{
    static const auto crypt = IdeaPathFor(ActiveCpuLevel()).crypt;
    crypt(key, blocks, count);
}

}  // namespace zarvelo
