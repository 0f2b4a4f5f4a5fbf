#include "ciphers/idea/idea_key_lanes.h"
#include "ciphers/idea/idea_lanes.h"

#if defined(ZARVELO_SSE2_FORMS)

namespace zarvelo::detail {

namespace {

// Lane arithmetic, as in IdeaMulWide: the low half minus the high half of the
// product, plus one when that borrows; a product of 0 means a factor stood
// for 65536 and gives 1 - a - b. `oneMinusB` is 1 - b in every lane. The
// product is lo - hi modulo the prime 65537, so lo and hi are equal only
// where it is 0, and one comparison finds that case.
inline __m128i MulSse2(__m128i a, __m128i b, __m128i oneMinusB)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_mullo_epi16(a, b);
    const __m128i hi = _mm_mulhi_epu16(a, b);
    const __m128i noBorrow = _mm_cmpeq_epi16(_mm_subs_epu16(hi, lo), zero);
    const __m128i r = _mm_sub_epi16(_mm_add_epi16(_mm_sub_epi16(lo, hi), noBorrow), _mm_set1_epi16(-1));
    const __m128i zeroProduct = _mm_cmpeq_epi16(lo, hi);
    return _mm_or_si128(r, _mm_and_si128(zeroProduct, _mm_sub_epi16(oneMinusB, a)));
}

// IDEA's lane operations at one vector width, beside the common ones.
// Group() puts the words of the two blocks in each 128-bit lane side by side
// (a1 b1 a2 b2 a3 b3 a4 b4), Ungroup() undoes it.
struct IdeaSse2 : Sse2Ops {
    static void Mul(Vec& r, const Vec& a, const Vec& b, const Vec& oneMinusB) { r = MulSse2(a, b, oneMinusB); }
    static void Group(Vec& r, const Vec& v) { r = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8)); }
    static void Ungroup(Vec& r, const Vec& v)
    {
        // a1 b1 a2 b2 a3 b3 a4 b4 -> a1 a2 b1 b2 a3 a4 b3 b4 -> a1 a2 a3 a4 b1 b2 b3 b4
        r = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xD8), 0xD8), 0xD8);
    }
};

// Eight blocks, two per register.
void Sse2Step(const IdeaKey& key, Block64* blocks) { CryptGroups<IdeaSse2, 1>(key, blocks); }

// The operations the key lanes take, at SSE2's width.
struct IdeaKeysSse2 : Sse2Ops {
    static constexpr std::size_t kLanes = 8;
    static void Mul(Vec& r, const Vec& a, const Vec& b, const Vec& oneMinusB) { r = MulSse2(a, b, oneMinusB); }
    static bool AnyEqual16(const Vec& a, const Vec& b) { return _mm_movemask_epi8(_mm_cmpeq_epi16(a, b)) != 0; }
    static void LoadRow(Vec& r, const IdeaKeyBytes* keys, int i)
    {
        r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys[i].data()));
    }
    static void UnpackLo16(Vec& r, const Vec& a, const Vec& b) { r = _mm_unpacklo_epi16(a, b); }
    static void UnpackHi16(Vec& r, const Vec& a, const Vec& b) { r = _mm_unpackhi_epi16(a, b); }
    static void KeyWords(Vec (&t)[8], const IdeaKeyBytes* keys) { TransposeKeyWords<IdeaKeysSse2>(t, keys); }
};

// Sixteen keys in two registers.
using IdeaKeyLanesSse2 = IdeaSearchLanes<IdeaKeysSse2, 2>;

}  // namespace

void IdeaCryptBlocksSse2(const IdeaKey& key, Block64* blocks, std::size_t count)
{
    InGroups<8>(key, blocks, count, Sse2Step);
}

void IdeaSearchSse2(const IdeaKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    IdeaKeysInGroups<IdeaKeyLanesSse2>(keys, n, blocks, m, out,
        [](auto&&... a) { IdeaKeyLanesSse2::Group(a...); });
}

void IdeaTestSse2(const IdeaKeyBytes* keys, std::size_t n, Block64 block, Block64 chain, Block64 strict,
                  Block64 loose, std::uint8_t* out)
{
    IdeaTestInGroups<IdeaKeyLanesSse2>(keys, n, block, chain, strict, loose, out,
        [](auto&&... a) { IdeaKeyLanesSse2::TestGroup(a...); });
}

}  // namespace zarvelo::detail

#endif
