#include "ciphers/idea/idea_key_lanes.h"
#include "ciphers/idea/idea_lanes.h"

#if defined(__x86_64__)

namespace zarvelo::detail {

namespace {

// As MulSse2, the zero product's 1 - a - b blended in.
ZARVELO_TARGET_AVX2 inline __m256i MulAvx2(__m256i a, __m256i b, __m256i oneMinusB)
{
    const __m256i lo = _mm256_mullo_epi16(a, b);
    const __m256i hi = _mm256_mulhi_epu16(a, b);
    const __m256i borrow = _mm256_min_epu16(_mm256_subs_epu16(hi, lo), _mm256_set1_epi16(1));
    const __m256i r = _mm256_add_epi16(_mm256_sub_epi16(lo, hi), borrow);
    return _mm256_blendv_epi8(r, _mm256_sub_epi16(oneMinusB, a), _mm256_cmpeq_epi16(lo, hi));
}

struct IdeaAvx2 : IdeaShuffled<Avx2Ops> {
    ZARVELO_TARGET_AVX2 static void Mul(Vec& r, const Vec& a, const Vec& b, const Vec& oneMinusB)
    {
        r = MulAvx2(a, b, oneMinusB);
    }
};

// Sixteen blocks, four per register.
ZARVELO_TARGET_AVX2 void Avx2Step(const IdeaKey& key, Block64* blocks) { CryptGroups<IdeaAvx2, 1>(key, blocks); }

// The operations the key lanes take, at AVX2's width.
struct IdeaKeysAvx2 : Avx2Ops {
    static constexpr std::size_t kLanes = 16;
    ZARVELO_TARGET_AVX2 static void Mul(Vec& r, const Vec& a, const Vec& b, const Vec& oneMinusB)
    {
        r = MulAvx2(a, b, oneMinusB);
    }
    ZARVELO_TARGET_AVX2 static bool AnyEqual16(const Vec& a, const Vec& b)
    {
        return _mm256_movemask_epi8(_mm256_cmpeq_epi16(a, b)) != 0;
    }
    ZARVELO_TARGET_AVX2 static void LoadRow(Vec& r, const IdeaKeyBytes* keys, int i)
    {
        r = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(keys[i + 8].data()),
                                reinterpret_cast<const __m128i*>(keys[i].data()));
    }
    ZARVELO_TARGET_AVX2 static void UnpackLo16(Vec& r, const Vec& a, const Vec& b) { r = _mm256_unpacklo_epi16(a, b); }
    ZARVELO_TARGET_AVX2 static void UnpackHi16(Vec& r, const Vec& a, const Vec& b) { r = _mm256_unpackhi_epi16(a, b); }
    ZARVELO_TARGET_AVX2 static void KeyWords(Vec (&t)[8], const IdeaKeyBytes* keys)
    {
        TransposeKeyWords<IdeaKeysAvx2>(t, keys);
    }
};

// 32 keys in two registers, so that one group's chain of multiplications
// fills the other's waits.
using IdeaKeyLanesAvx2 = IdeaSearchLanes<IdeaKeysAvx2, 2>;

ZARVELO_TARGET_AVX2 void KeysAvx2(const IdeaKeyBytes* keys, const Block64* blocks, std::size_t m, Block64* out,
                                  IdeaKeyLanesAvx2::Scratch& s)
{
    IdeaKeyLanesAvx2::Group(keys, blocks, m, out, s);
}

ZARVELO_TARGET_AVX2 void TestAvx2(const IdeaKeyBytes* keys, Block64 block, Block64 chain, Block64 strict,
                                  Block64 loose, std::uint8_t* out, IdeaKeyLanesAvx2::Scratch& s)
{
    IdeaKeyLanesAvx2::TestGroup(keys, block, chain, strict, loose, out, s);
}

}  // namespace

void IdeaCryptBlocksAvx2(const IdeaKey& key, Block64* blocks, std::size_t count)
{
    InGroups<16>(key, blocks, count, Avx2Step);
}

void IdeaSearchAvx2(const IdeaKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    IdeaKeysInGroups<IdeaKeyLanesAvx2>(keys, n, blocks, m, out, KeysAvx2);
}

void IdeaTestAvx2(const IdeaKeyBytes* keys, std::size_t n, Block64 block, Block64 chain, Block64 strict,
                  Block64 loose, std::uint8_t* out)
{
    IdeaTestInGroups<IdeaKeyLanesAvx2>(keys, n, block, chain, strict, loose, out, TestAvx2);
}

}  // namespace zarvelo::detail

#endif
