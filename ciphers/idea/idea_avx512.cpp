#include "ciphers/idea/idea_lanes.h"

#if defined(__x86_64__)

namespace zarvelo::detail {

namespace {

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

struct IdeaAvx512 : IdeaShuffled<Avx512Ops> {
    ZARVELO_TARGET_AVX512 static void Mul(Vec& r, const Vec& a, const Vec& b, const Vec& oneMinusB)
    {
        r = MulAvx512(a, b, oneMinusB);
    }
};

// G groups of thirty-two blocks, eight per register.
template <int G>
ZARVELO_TARGET_AVX512 void Avx512Step(const IdeaKey& key, Block64* blocks)
{
    CryptGroups<IdeaAvx512, G>(key, blocks);
}

}  // namespace

void IdeaCryptBlocksAvx512(const IdeaKey& key, Block64* blocks, std::size_t count)
{
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64)
        Avx512Step<2>(key, blocks + i);
    InGroups<32>(key, blocks + i, count - i, Avx512Step<1>);
}

}  // namespace zarvelo::detail

#endif
