// DES over 512 blocks at once, bitsliced with AVX-512: register i holds bit i
// of every block, one block per bit position, so that the permutations (IP,
// E, P, IP^-1) are only a choice of register and every S-box output bit is a
// short tree of vpternlogd. The key schedule is the one of DesMakeSubkeys,
// reversed rotation included: this path reads the same DesSubkeys.

#include "ciphers/des.h"
#include "ciphers/x86_simd.h"

#if defined(__x86_64__)

#include <cstring>

namespace zarvelo::des_detail {

namespace {

// vpternlogd truth tables over the operands a = 0xF0, b = 0xCC, c = 0xAA.
constexpr int kSelect = 0xCA;  // a ? b : c

// Output bit q (0 the most significant) of box j at the six input bits
// b0..b5 (b0 first): the box is split by b0 b1 b2 into eight functions of
// b3 b4 b5, each one vpternlogd, and a tree of seven selections joins them.
// Leaf h's truth table bit u is the output at input 8h + u.
constexpr int LeafTable(int j, int q, int h)
{
    int table = 0;
    for (int u = 0; u < 8; ++u) table |= ((kDesSBoxes[j][8 * h + u] >> (3 - q)) & 1) << u;
    return table;
}

template <int J, int Q>
ZARVELO_TARGET_AVX512 inline __m512i SBoxBit(const __m512i (&x)[6])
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

// P sends box output bit s to bit PInverse[s] of f.
constexpr std::array<std::uint8_t, 32> kPInverse = [] {
    std::array<std::uint8_t, 32> inverse{};
    for (std::uint8_t i = 0; i < 32; ++i) inverse[kDesP[i]] = i;
    return inverse;
}();

// half ^= the share of f that box J makes of `in` under the round's key
// masks (all ones where the subkey bit is set).
template <int J>
ZARVELO_TARGET_AVX512 inline void Box(__m512i* half, const __m512i* in, const std::uint32_t* masks)
{
    __m512i x[6];
    for (int t = 0; t < 6; ++t)
        x[t] = _mm512_xor_si512(in[kDesE[6 * J + t]], _mm512_set1_epi32(int(masks[6 * J + t])));
    half[kPInverse[4 * J + 0]] = _mm512_xor_si512(half[kPInverse[4 * J + 0]], SBoxBit<J, 0>(x));
    half[kPInverse[4 * J + 1]] = _mm512_xor_si512(half[kPInverse[4 * J + 1]], SBoxBit<J, 1>(x));
    half[kPInverse[4 * J + 2]] = _mm512_xor_si512(half[kPInverse[4 * J + 2]], SBoxBit<J, 2>(x));
    half[kPInverse[4 * J + 3]] = _mm512_xor_si512(half[kPInverse[4 * J + 3]], SBoxBit<J, 3>(x));
}

// One exchange step of the 64 x 64 bit transpose, in each of the eight
// 64-bit lanes at once: the bits of row r in the columns with bit S set trade
// places with those of row r + S in the columns with bit S clear.
template <int S>
ZARVELO_TARGET_AVX512 inline void TransposeStep(__m512i* v, std::uint64_t columns)
{
    const __m512i low = _mm512_set1_epi64(std::int64_t(columns));
    const __m512i high = _mm512_set1_epi64(std::int64_t(columns << S));
    for (int r = 0; r < 64; ++r) {
        if (r & S) continue;
        const __m512i a = v[r], b = v[r + S];
        v[r + S] = _mm512_ternarylogic_epi64(low, _mm512_srli_epi64(a, S), b, kSelect);
        v[r] = _mm512_ternarylogic_epi64(high, _mm512_slli_epi64(b, S), a, kSelect);
    }
}

// Transposes, in every lane m, the 64 x 64 bit matrix whose row r is lane m
// of v[r]. Its own inverse.
ZARVELO_TARGET_AVX512 void Transpose(__m512i* v)
{
    TransposeStep<32>(v, 0x00000000FFFFFFFFu);
    TransposeStep<16>(v, 0x0000FFFF0000FFFFu);
    TransposeStep<8>(v, 0x00FF00FF00FF00FFu);
    TransposeStep<4>(v, 0x0F0F0F0F0F0F0F0Fu);
    TransposeStep<2>(v, 0x3333333333333333u);
    TransposeStep<1>(v, 0x5555555555555555u);
}

// Register of block bit n (bit 0 the most significant of file byte 0) once
// the file words are transposed: bit n lies at bit 8 (n / 8) + 7 - n % 8 of
// the little-endian 64-bit word of its block.
constexpr int Slot(int n) { return 8 * (n / 8) + 7 - n % 8; }

// 512 blocks: v[r] holds blocks 8r to 8r + 7, so after the transpose bit k
// of lane m of every register belongs to block 8k + m.
ZARVELO_TARGET_AVX512 void Crypt512(const std::uint32_t* masks, Block64* blocks)
{
    __m512i v[64];
    auto* p = reinterpret_cast<__m512i*>(blocks);
    for (int r = 0; r < 64; ++r) v[r] = _mm512_loadu_si512(p + r);
    Transpose(v);
    __m512i l[32], r[32];
    for (int i = 0; i < 32; ++i) {
        l[i] = v[Slot(kDesIp[i])];
        r[i] = v[Slot(kDesIp[32 + i])];
    }
    for (int round = 0; round < 16; round += 2, masks += 96) {
        Box<0>(l, r, masks);
        Box<1>(l, r, masks);
        Box<2>(l, r, masks);
        Box<3>(l, r, masks);
        Box<4>(l, r, masks);
        Box<5>(l, r, masks);
        Box<6>(l, r, masks);
        Box<7>(l, r, masks);
        Box<0>(r, l, masks + 48);
        Box<1>(r, l, masks + 48);
        Box<2>(r, l, masks + 48);
        Box<3>(r, l, masks + 48);
        Box<4>(r, l, masks + 48);
        Box<5>(r, l, masks + 48);
        Box<6>(r, l, masks + 48);
        Box<7>(r, l, masks + 48);
    }
    // The halves are not exchanged after round 16: R16 L16 enters IP^-1.
    for (int n = 0; n < 64; ++n) {
        const int from = kDesIpInverse[n];
        v[Slot(n)] = from < 32 ? r[from] : l[from - 32];
    }
    Transpose(v);
    for (int k = 0; k < 64; ++k) _mm512_storeu_si512(p + k, v[k]);
}

}  // namespace

ZARVELO_TARGET_AVX512 void DesCryptBlocksBitsliced(const DesSubkeys& subkeys, Block64* blocks, std::size_t count)
{
    // A group of 512 costs as much as some seventy blocks one at a time, so
    // shorter tails go that way.
    constexpr std::size_t kGroup = 512, kShortest = 64;
    if (count < kShortest) {
        for (std::size_t i = 0; i < count; ++i) DesCryptBlock(subkeys, blocks[i]);
        return;
    }
    // Every subkey bit as a mask of 32 bits, 48 per round, in the order of
    // the E bits they meet: bit 5 - t of box j's six-bit group.
    alignas(64) std::uint32_t masks[16 * 48];
    for (int round = 0; round < 16; ++round) {
        for (int j = 0; j < 8; ++j) {
            const std::uint32_t group = subkeys.k[2 * round + (j & 1)] >> (24 - 8 * (j / 2)) & 63;
            for (int t = 0; t < 6; ++t) masks[48 * round + 6 * j + t] = 0u - (group >> (5 - t) & 1);
        }
    }
    std::size_t i = 0;
    for (; i + kGroup <= count; i += kGroup) Crypt512(masks, blocks + i);
    if (i + kShortest <= count) {
        alignas(64) Block64 tail[kGroup] = {};
        std::memcpy(tail, blocks + i, (count - i) * sizeof(Block64));
        Crypt512(masks, tail);
        std::memcpy(blocks + i, tail, (count - i) * sizeof(Block64));
    } else {
        for (; i < count; ++i) DesCryptBlock(subkeys, blocks[i]);
    }
    // The masks are the key schedule spread out; they do not outlive the call.
    std::memset(masks, 0, sizeof masks);
    asm volatile("" : : "r"(masks) : "memory");
}

}  // namespace zarvelo::des_detail

#endif
