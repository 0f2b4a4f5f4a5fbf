// DES over 512 blocks at once, bitsliced with AVX-512: every S-box output
// bit is a short tree of vpternlogd.

#include "ciphers/des/des_bitsliced.h"

#if defined(__x86_64__)

namespace zarvelo::detail {

namespace {

// vpternlogd truth tables over the operands a = 0xF0, b = 0xCC, c = 0xAA.
constexpr int kSelect = 0xCA;  // a ? b : c

template <int J, int Q>
ZARVELO_TARGET_AVX512 inline __m512i SBoxBit512(const __m512i (&x)[6])
{
    constexpr int t0 = LeafTable(J, Q, 0), t1 = LeafTable(J, Q, 1), t2 = LeafTable(J, Q, 2),
                  t3 = LeafTable(J, Q, 3), t4 = LeafTable(J, Q, 4), t5 = LeafTable(J, Q, 5),
                  t6 = LeafTable(J, Q, 6), t7 = LeafTable(J, Q, 7);
    const __m512i l0 = _mm512_ternarylogic_epi64(x[3], x[4], x[5], t0);
    const __m512i l1 = _mm512_ternarylogic_epi64(x[3], x[4], x[5], t1);
    const __m512i l2 = _mm512_ternarylogic_epi64(x[3], x[4], x[5], t2);
    const __m512i l3 = _mm512_ternarylogic_epi64(x[3], x[4], x[5], t3);
    const __m512i l4 = _mm512_ternarylogic_epi64(x[3], x[4], x[5], t4);
    const __m512i l5 = _mm512_ternarylogic_epi64(x[3], x[4], x[5], t5);
    const __m512i l6 = _mm512_ternarylogic_epi64(x[3], x[4], x[5], t6);
    const __m512i l7 = _mm512_ternarylogic_epi64(x[3], x[4], x[5], t7);
    const __m512i m0 = _mm512_ternarylogic_epi64(x[2], l1, l0, kSelect);
    const __m512i m1 = _mm512_ternarylogic_epi64(x[2], l3, l2, kSelect);
    const __m512i m2 = _mm512_ternarylogic_epi64(x[2], l5, l4, kSelect);
    const __m512i m3 = _mm512_ternarylogic_epi64(x[2], l7, l6, kSelect);
    const __m512i n0 = _mm512_ternarylogic_epi64(x[1], m1, m0, kSelect);
    const __m512i n1 = _mm512_ternarylogic_epi64(x[1], m3, m2, kSelect);
    return _mm512_ternarylogic_epi64(x[0], n1, n0, kSelect);
}

// half ^= the share of f that box J makes of `in` under the round's key
// masks (all ones where the subkey bit is set).
template <int J>
ZARVELO_TARGET_AVX512 inline void Box512(__m512i* half, const __m512i* in, const std::uint32_t* masks)
{
    __m512i x[6];
    for (int t = 0; t < 6; ++t)
        x[t] = _mm512_xor_si512(in[kDesE[6 * J + t]], _mm512_set1_epi32(int(masks[6 * J + t])));
    half[kDesPInverse[4 * J + 0]] = _mm512_xor_si512(half[kDesPInverse[4 * J + 0]], SBoxBit512<J, 0>(x));
    half[kDesPInverse[4 * J + 1]] = _mm512_xor_si512(half[kDesPInverse[4 * J + 1]], SBoxBit512<J, 1>(x));
    half[kDesPInverse[4 * J + 2]] = _mm512_xor_si512(half[kDesPInverse[4 * J + 2]], SBoxBit512<J, 2>(x));
    half[kDesPInverse[4 * J + 3]] = _mm512_xor_si512(half[kDesPInverse[4 * J + 3]], SBoxBit512<J, 3>(x));
}

// The bitsliced operations at AVX-512 width, beside the common ones.
struct DesAvx512 : Avx512Ops {
    ZARVELO_TARGET_AVX512 static void Select(Vec& r, const Vec& s, const Vec& one, const Vec& zero)
    {
        r = _mm512_ternarylogic_epi64(s, one, zero, kSelect);
    }
    ZARVELO_TARGET_AVX512 static void Transpose(Vec* v);
    template <int J>
    ZARVELO_TARGET_AVX512 static void Box(Vec* half, const Vec* in, const std::uint32_t* masks)
    {
        Box512<J>(half, in, masks);
    }
};

ZARVELO_TARGET_AVX512 void DesAvx512::Transpose(Vec* v) { TransposeBits<DesAvx512>(v); }

ZARVELO_TARGET_AVX512 void Crypt512(const std::uint32_t* masks, Block64* blocks)
{
    CryptGroup<DesAvx512>(masks, blocks);
}

}  // namespace

void DesCryptBlocksAvx512(const DesKey& key, Block64* blocks, std::size_t count)
{
    // A group of 512 costs as much as some seventy blocks one at a time, so
    // shorter tails go that way.
    InGroups<512, 64>(key, blocks, count, Crypt512);
}

}  // namespace zarvelo::detail

#endif
