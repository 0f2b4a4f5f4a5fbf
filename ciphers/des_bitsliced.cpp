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

// The same over 256 blocks with AVX2, which has no vpternlogd: the sixteen
// functions of b4 b5 are made once per box, a leaf (a function of b3 b4 b5)
// is then one selection between two of them, and a selection costs three
// operations, or two where the XOR of its inputs is one of the sixteen.
ZARVELO_TARGET_AVX2 inline __m256i Select(__m256i s, __m256i one, __m256i zero)
{
    return _mm256_xor_si256(zero, _mm256_and_si256(s, _mm256_xor_si256(zero, one)));
}

// LeafTable for every box, output bit and leaf.
constexpr std::array<std::array<std::array<std::uint8_t, 8>, 4>, 8> kLeafTables = [] {
    std::array<std::array<std::array<std::uint8_t, 8>, 4>, 8> t{};
    for (int j = 0; j < 8; ++j)
        for (int q = 0; q < 4; ++q)
            for (int h = 0; h < 8; ++h) t[j][q][h] = std::uint8_t(LeafTable(j, q, h));
    return t;
}();

template <int J, int Q>
ZARVELO_TARGET_AVX2 inline __m256i SBoxBitAvx2(const __m256i (&x)[6], const __m256i (&f)[16])
{
    __m256i leaf[8];
#pragma GCC unroll 8
    for (int h = 0; h < 8; ++h) {
        const int table = kLeafTables[J][Q][h];
        const int low = table & 15, high = table >> 4;
        leaf[h] = _mm256_xor_si256(f[low], _mm256_and_si256(x[3], f[low ^ high]));
    }
    const __m256i m0 = Select(x[2], leaf[1], leaf[0]), m1 = Select(x[2], leaf[3], leaf[2]);
    const __m256i m2 = Select(x[2], leaf[5], leaf[4]), m3 = Select(x[2], leaf[7], leaf[6]);
    const __m256i n0 = Select(x[1], m1, m0), n1 = Select(x[1], m3, m2);
    return Select(x[0], n1, n0);
}

template <int J>
ZARVELO_TARGET_AVX2 inline void BoxAvx2(__m256i* half, const __m256i* in, const std::uint32_t* masks)
{
    __m256i x[6];
#pragma GCC unroll 6
    for (int t = 0; t < 6; ++t)
        x[t] = _mm256_xor_si256(in[kDesE[6 * J + t]], _mm256_set1_epi32(int(masks[6 * J + t])));
    // f[k] is the function of b4 b5 whose value at b4 b5 = v is bit 2 b4 + b5 of k.
    const __m256i ones = _mm256_set1_epi32(-1);
    const __m256i minterm[4] = {_mm256_andnot_si256(_mm256_or_si256(x[4], x[5]), ones), _mm256_andnot_si256(x[4], x[5]),
                                _mm256_andnot_si256(x[5], x[4]), _mm256_and_si256(x[4], x[5])};
    __m256i f[16];
    f[0] = _mm256_setzero_si256();
#pragma GCC unroll 16
    for (int k = 1; k < 16; ++k) {
        const int lowest = __builtin_ctz(k);
        f[k] = _mm256_or_si256(f[k & (k - 1)], minterm[lowest]);
    }
    half[kPInverse[4 * J + 0]] = _mm256_xor_si256(half[kPInverse[4 * J + 0]], SBoxBitAvx2<J, 0>(x, f));
    half[kPInverse[4 * J + 1]] = _mm256_xor_si256(half[kPInverse[4 * J + 1]], SBoxBitAvx2<J, 1>(x, f));
    half[kPInverse[4 * J + 2]] = _mm256_xor_si256(half[kPInverse[4 * J + 2]], SBoxBitAvx2<J, 2>(x, f));
    half[kPInverse[4 * J + 3]] = _mm256_xor_si256(half[kPInverse[4 * J + 3]], SBoxBitAvx2<J, 3>(x, f));
}

template <int S>
ZARVELO_TARGET_AVX2 inline void TransposeStepAvx2(__m256i* v, std::uint64_t columns)
{
    const __m256i low = _mm256_set1_epi64x(std::int64_t(columns));
    const __m256i high = _mm256_set1_epi64x(std::int64_t(columns << S));
    for (int r = 0; r < 64; ++r) {
        if (r & S) continue;
        const __m256i a = v[r], b = v[r + S];
        v[r + S] = Select(low, _mm256_srli_epi64(a, S), b);
        v[r] = Select(high, _mm256_slli_epi64(b, S), a);
    }
}

ZARVELO_TARGET_AVX2 void TransposeAvx2(__m256i* v)
{
    TransposeStepAvx2<32>(v, 0x00000000FFFFFFFFu);
    TransposeStepAvx2<16>(v, 0x0000FFFF0000FFFFu);
    TransposeStepAvx2<8>(v, 0x00FF00FF00FF00FFu);
    TransposeStepAvx2<4>(v, 0x0F0F0F0F0F0F0F0Fu);
    TransposeStepAvx2<2>(v, 0x3333333333333333u);
    TransposeStepAvx2<1>(v, 0x5555555555555555u);
}

// 256 blocks: v[r] holds blocks 4r to 4r + 3, as in Crypt512.
ZARVELO_TARGET_AVX2 void Crypt256(const std::uint32_t* masks, Block64* blocks)
{
    __m256i v[64];
    auto* p = reinterpret_cast<__m256i*>(blocks);
    for (int r = 0; r < 64; ++r) v[r] = _mm256_loadu_si256(p + r);
    TransposeAvx2(v);
    __m256i l[32], r[32];
    for (int i = 0; i < 32; ++i) {
        l[i] = v[Slot(kDesIp[i])];
        r[i] = v[Slot(kDesIp[32 + i])];
    }
    for (int round = 0; round < 16; round += 2, masks += 96) {
        BoxAvx2<0>(l, r, masks);
        BoxAvx2<1>(l, r, masks);
        BoxAvx2<2>(l, r, masks);
        BoxAvx2<3>(l, r, masks);
        BoxAvx2<4>(l, r, masks);
        BoxAvx2<5>(l, r, masks);
        BoxAvx2<6>(l, r, masks);
        BoxAvx2<7>(l, r, masks);
        BoxAvx2<0>(r, l, masks + 48);
        BoxAvx2<1>(r, l, masks + 48);
        BoxAvx2<2>(r, l, masks + 48);
        BoxAvx2<3>(r, l, masks + 48);
        BoxAvx2<4>(r, l, masks + 48);
        BoxAvx2<5>(r, l, masks + 48);
        BoxAvx2<6>(r, l, masks + 48);
        BoxAvx2<7>(r, l, masks + 48);
    }
    for (int n = 0; n < 64; ++n) {
        const int from = kDesIpInverse[n];
        v[Slot(n)] = from < 32 ? r[from] : l[from - 32];
    }
    TransposeAvx2(v);
    for (int k = 0; k < 64; ++k) _mm256_storeu_si256(p + k, v[k]);
}

// Every subkey bit as a mask of 32 bits, 48 per round, in the order of the E
// bits they meet: bit 5 - t of box j's six-bit group.
void MakeKeyMasks(const DesSubkeys& subkeys, std::uint32_t* masks)
{
    for (int round = 0; round < 16; ++round) {
        for (int j = 0; j < 8; ++j) {
            const std::uint32_t group = subkeys.k[2 * round + (j & 1)] >> (24 - 8 * (j / 2)) & 63;
            for (int t = 0; t < 6; ++t) masks[48 * round + 6 * j + t] = 0u - (group >> (5 - t) & 1);
        }
    }
}

// Groups of `Group` blocks through `crypt`; a tail of at least `shortest`
// blocks padded to a group, shorter ones one block at a time.
template <std::size_t Group, std::size_t Shortest, class Crypt>
inline void InGroups(const DesSubkeys& subkeys, Block64* blocks, std::size_t count, Crypt crypt)
{
    if (count < Shortest) {
        for (std::size_t i = 0; i < count; ++i) DesCryptBlock(subkeys, blocks[i]);
        return;
    }
    alignas(64) std::uint32_t masks[16 * 48];
    MakeKeyMasks(subkeys, masks);
    std::size_t i = 0;
    for (; i + Group <= count; i += Group) crypt(masks, blocks + i);
    if (i + Shortest <= count) {
        alignas(64) Block64 tail[Group] = {};
        std::memcpy(tail, blocks + i, (count - i) * sizeof(Block64));
        crypt(masks, tail);
        std::memcpy(blocks + i, tail, (count - i) * sizeof(Block64));
    } else {
        for (; i < count; ++i) DesCryptBlock(subkeys, blocks[i]);
    }
    // The masks are the key schedule spread out; they do not outlive the call.
    std::memset(masks, 0, sizeof masks);
    asm volatile("" : : "r"(masks) : "memory");
}

}  // namespace

void DesCryptBlocksBitsliced(const DesSubkeys& subkeys, Block64* blocks, std::size_t count)
{
    // A group of 512 costs as much as some seventy blocks one at a time, so
    // shorter tails go that way.
    InGroups<512, 64>(subkeys, blocks, count, Crypt512);
}

void DesCryptBlocksBitslicedAvx2(const DesSubkeys& subkeys, Block64* blocks, std::size_t count)
{
    InGroups<256, 64>(subkeys, blocks, count, Crypt256);
}

}  // namespace zarvelo::des_detail

#endif
