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

// Lane arithmetic, as in IdeaMulWide: the low half minus the high half of the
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

ZARVELO_TARGET_AVX2 inline __m256i MulAvx2(__m256i a, __m256i b, __m256i oneMinusB)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_mullo_epi16(a, b);
    const __m256i hi = _mm256_mulhi_epu16(a, b);
    const __m256i borrow = _mm256_min_epu16(_mm256_subs_epu16(hi, lo), _mm256_set1_epi16(1));
    const __m256i r = _mm256_add_epi16(_mm256_sub_epi16(lo, hi), borrow);
    const __m256i zeroProduct = _mm256_cmpeq_epi16(_mm256_or_si256(lo, hi), zero);
    return _mm256_or_si256(r, _mm256_and_si256(zeroProduct, _mm256_sub_epi16(oneMinusB, a)));
}

// A zero product selects 1 - a - b by mask.
ZARVELO_TARGET_AVX512 inline __m512i MulAvx512(__m512i a, __m512i b, __m512i oneMinusB)
{
    const __m512i lo = _mm512_mullo_epi16(a, b);
    const __m512i hi = _mm512_mulhi_epu16(a, b);
    const __m512i borrow = _mm512_min_epu16(_mm512_subs_epu16(hi, lo), _mm512_set1_epi16(1));
    const __m512i r = _mm512_add_epi16(_mm512_sub_epi16(lo, hi), borrow);
    const __mmask32 zeroProduct = _mm512_cmpeq_epi16_mask(_mm512_or_si512(lo, hi), _mm512_setzero_si512());
    return _mm512_mask_sub_epi16(r, zeroProduct, oneMinusB, a);
}

// IDEA's lane operations at one vector width, beside the common ones.
// Group() puts the words of the two blocks in each 128-bit lane side by side
// (a1 b1 a2 b2 a3 b3 a4 b4), Ungroup() undoes it.
struct IdeaSse2 : detail::Sse2Ops {
    static void Mul(Vec& r, const Vec& a, const Vec& b, const Vec& oneMinusB) { r = MulSse2(a, b, oneMinusB); }
    static void Group(Vec& r, const Vec& v) { r = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8)); }
    static void Ungroup(Vec& r, const Vec& v)
    {
        // a1 b1 a2 b2 a3 b3 a4 b4 -> a1 a2 b1 b2 a3 a4 b3 b4 -> a1 a2 a3 a4 b1 b2 b3 b4
        r = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xD8), 0xD8), 0xD8);
    }
};

// With AVX2 and AVX-512 Group() and Ungroup() are a byte shuffle in each lane.
// Like every function without target attribute between the wrapper and an
// operation, they are forced inline, or the operation stays a call.
template <class Ops>
struct IdeaShuffled : Ops {
    using typename Ops::Vec;
    [[gnu::always_inline]] static void Group(Vec& r, const Vec& v)
    {
        Ops::ShuffleLanes(r, v, _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
    }
    [[gnu::always_inline]] static void Ungroup(Vec& r, const Vec& v)
    {
        Ops::ShuffleLanes(r, v, _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15));
    }
};

struct IdeaAvx2 : IdeaShuffled<detail::Avx2Ops> {
    ZARVELO_TARGET_AVX2 static void Mul(Vec& r, const Vec& a, const Vec& b, const Vec& oneMinusB)
    {
        r = MulAvx2(a, b, oneMinusB);
    }
};

struct IdeaAvx512 : IdeaShuffled<detail::Avx512Ops> {
    ZARVELO_TARGET_AVX512 static void Mul(Vec& r, const Vec& a, const Vec& b, const Vec& oneMinusB)
    {
        r = MulAvx512(a, b, oneMinusB);
    }
};

// The dword transpose of four registers within each 128-bit lane: from the
// grouped blocks to one register per word X1 to X4 and, being its own
// inverse, back (block order inside the registers does not matter, as long
// as the way back mirrors it).
template <class Ops>
[[gnu::always_inline]] inline void TransposeWords(typename Ops::Vec (&r)[4])
{
    typename Ops::Vec t0, t1, t2, t3;
    Ops::UnpackLo32(t0, r[0], r[1]);
    Ops::UnpackHi32(t1, r[0], r[1]);
    Ops::UnpackLo32(t2, r[2], r[3]);
    Ops::UnpackHi32(t3, r[2], r[3]);
    Ops::UnpackLo64(r[0], t0, t2);
    Ops::UnpackHi64(r[1], t0, t2);
    Ops::UnpackLo64(r[2], t1, t3);
    Ops::UnpackHi64(r[3], t1, t3);
}

// A subkey broadcast for the multiplications, which take 1 - k beside k.
template <class Ops>
struct Factor {
    typename Ops::Vec k, oneMinusK;
    [[gnu::always_inline]] explicit Factor(std::uint16_t z)
    {
        Ops::Broadcast16(k, z);
        Ops::Broadcast16(oneMinusK, std::uint16_t(1 - z));
    }
};

// G groups of four registers of blocks, the round written as IdeaCryptBlock
// has it. One group's round is a chain of three multiplications; with
// AVX-512 a second group fills their latency.
template <class Ops, int G>
[[gnu::always_inline]] inline void CryptGroups(const IdeaKey& key, Block64* blocks)
{
    using Vec = typename Ops::Vec;
    constexpr std::size_t kPerRegister = sizeof(Vec) / sizeof(Block64);
    Vec x[G][4];
    for (int g = 0; g < G; ++g) {
        for (int i = 0; i < 4; ++i) {
            Ops::Load(x[g][i], blocks + kPerRegister * (4 * g + i));
            Ops::Group(x[g][i], x[g][i]);
        }
        TransposeWords<Ops>(x[g]);
    }
    const std::uint16_t* z = key.subkeys.data();
    for (int round = 0; round < 8; ++round, z += 6) {
        const Factor<Ops> z0(z[0]), z3(z[3]), z4(z[4]), z5(z[5]);
        Vec z1, z2;
        Ops::Broadcast16(z1, z[1]);
        Ops::Broadcast16(z2, z[2]);
        for (int g = 0; g < G; ++g) {
            Vec a, b, c, d, e, f, h, t;
            Ops::Mul(a, x[g][0], z0.k, z0.oneMinusK);
            Ops::Add16(b, x[g][1], z1);
            Ops::Add16(c, x[g][2], z2);
            Ops::Mul(d, x[g][3], z3.k, z3.oneMinusK);
            Ops::Xor(t, a, c);
            Ops::Mul(e, t, z4.k, z4.oneMinusK);
            Ops::Xor(t, b, d);
            Ops::Add16(t, t, e);
            Ops::Mul(f, t, z5.k, z5.oneMinusK);
            Ops::Add16(h, e, f);
            Ops::Xor(x[g][0], a, f);
            Ops::Xor(x[g][1], c, f);
            Ops::Xor(x[g][2], b, h);
            Ops::Xor(x[g][3], d, h);
        }
    }
    // The output transformation undoes the last round's swap of the middle words.
    const Factor<Ops> z0(z[0]), z3(z[3]);
    Vec z1, z2;
    Ops::Broadcast16(z1, z[1]);
    Ops::Broadcast16(z2, z[2]);
    for (int g = 0; g < G; ++g) {
        Vec y[4];
        Ops::Mul(y[0], x[g][0], z0.k, z0.oneMinusK);
        Ops::Add16(y[1], x[g][2], z1);
        Ops::Add16(y[2], x[g][1], z2);
        Ops::Mul(y[3], x[g][3], z3.k, z3.oneMinusK);
        TransposeWords<Ops>(y);
        for (int i = 0; i < 4; ++i) {
            Ops::Ungroup(y[i], y[i]);
            Ops::Store(blocks + kPerRegister * (4 * g + i), y[i]);
        }
    }
}

// Eight blocks, two per register.
void Sse2Step(const IdeaKey& key, Block64* blocks) { CryptGroups<IdeaSse2, 1>(key, blocks); }

// Sixteen blocks, four per register.
ZARVELO_TARGET_AVX2 void Avx2Step(const IdeaKey& key, Block64* blocks) { CryptGroups<IdeaAvx2, 1>(key, blocks); }

// G groups of thirty-two blocks, eight per register.
template <int G>
ZARVELO_TARGET_AVX512 void Avx512Step(const IdeaKey& key, Block64* blocks)
{
    CryptGroups<IdeaAvx512, G>(key, blocks);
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
    return PathAtLevel<IdeaPath>(level, {
#if defined(__x86_64__)
        {CpuLevel::Avx512, {"avx512bw, 64 blocks", CryptBlocksAvx512}},
        {CpuLevel::Avx2, {"avx2, 16 blocks", CryptBlocksAvx2}},
        {CpuLevel::Sse2, {"sse2, 8 blocks", CryptBlocksSse2}},
#endif
        {CpuLevel::Portable, {"scalar", CryptBlocksScalar}},
    });
}

void IdeaCryptBlocks(const IdeaKey& key, Block64* blocks, std::size_t count)
{
    ActivePath<IdeaPathFor>().crypt(key, blocks, count);
}

}  // namespace zarvelo
