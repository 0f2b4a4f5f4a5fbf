// DES over 512 blocks at once, bitsliced with AVX-512: register i holds bit i
// of every block, one block per bit position, so that the permutations (IP,
// E, P, IP^-1) are only a choice of register and every S-box output bit is a
// short tree of vpternlogd; with AVX2 over 256 blocks the same way. The key
// schedule is the one of DesSetKey, reversed rotation included: these paths
// read the same DesKey.

#include "ciphers/des.h"
#include "ciphers/x86_simd.h"

#if defined(__x86_64__)

#include <cstring>
#include <utility>

namespace zarvelo::detail {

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

// P sends box output bit s to bit PInverse[s] of f.
constexpr std::array<std::uint8_t, 32> kDesPInverse = [] {
    std::array<std::uint8_t, 32> inverse{};
    for (std::uint8_t i = 0; i < 32; ++i) inverse[kDesP[i]] = i;
    return inverse;
}();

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

// The same over 256 blocks with AVX2, which has no vpternlogd: the sixteen
// functions of b4 b5 are made once per box, a leaf (a function of b3 b4 b5)
// is then one selection between two of them, and a selection costs three
// operations, or two where the XOR of its inputs is one of the sixteen.
ZARVELO_TARGET_AVX2 inline __m256i SelectAvx2(__m256i s, __m256i one, __m256i zero)
{
    return _mm256_xor_si256(zero, _mm256_and_si256(s, _mm256_xor_si256(zero, one)));
}

// LeafTable for every box, output bit and leaf.
constexpr std::array<std::array<std::array<std::uint8_t, 8>, 4>, 8> kDesLeafTables = [] {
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
        const int table = kDesLeafTables[J][Q][h];
        const int low = table & 15, high = table >> 4;
        leaf[h] = _mm256_xor_si256(f[low], _mm256_and_si256(x[3], f[low ^ high]));
    }
    const __m256i m0 = SelectAvx2(x[2], leaf[1], leaf[0]), m1 = SelectAvx2(x[2], leaf[3], leaf[2]);
    const __m256i m2 = SelectAvx2(x[2], leaf[5], leaf[4]), m3 = SelectAvx2(x[2], leaf[7], leaf[6]);
    const __m256i n0 = SelectAvx2(x[1], m1, m0), n1 = SelectAvx2(x[1], m3, m2);
    return SelectAvx2(x[0], n1, n0);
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
    half[kDesPInverse[4 * J + 0]] = _mm256_xor_si256(half[kDesPInverse[4 * J + 0]], SBoxBitAvx2<J, 0>(x, f));
    half[kDesPInverse[4 * J + 1]] = _mm256_xor_si256(half[kDesPInverse[4 * J + 1]], SBoxBitAvx2<J, 1>(x, f));
    half[kDesPInverse[4 * J + 2]] = _mm256_xor_si256(half[kDesPInverse[4 * J + 2]], SBoxBitAvx2<J, 2>(x, f));
    half[kDesPInverse[4 * J + 3]] = _mm256_xor_si256(half[kDesPInverse[4 * J + 3]], SBoxBitAvx2<J, 3>(x, f));
}

// The bitsliced operations at one vector width, beside the common ones.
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

struct DesAvx2 : Avx2Ops {
    ZARVELO_TARGET_AVX2 static void Select(Vec& r, const Vec& s, const Vec& one, const Vec& zero)
    {
        r = SelectAvx2(s, one, zero);
    }
    ZARVELO_TARGET_AVX2 static void Transpose(Vec* v);
    template <int J>
    ZARVELO_TARGET_AVX2 static void Box(Vec* half, const Vec* in, const std::uint32_t* masks)
    {
        BoxAvx2<J>(half, in, masks);
    }
};

// One exchange step of the 64 x 64 bit transpose, in each of the 64-bit
// lanes at once: the bits of row r in the columns with bit S set trade places
// with those of row r + S in the columns with bit S clear.
template <class Ops, int S>
[[gnu::always_inline]] inline void TransposeStep(typename Ops::Vec* v, std::uint64_t columns)
{
    typename Ops::Vec low, high, shifted;
    Ops::Broadcast64(low, columns);
    Ops::Broadcast64(high, columns << S);
    for (int r = 0; r < 64; ++r) {
        if (r & S) continue;
        const auto a = v[r], b = v[r + S];
        Ops::template ShiftRight64<S>(shifted, a);
        Ops::Select(v[r + S], low, shifted, b);
        Ops::template ShiftLeft64<S>(shifted, b);
        Ops::Select(v[r], high, shifted, a);
    }
}

// Transposes, in every lane m, the 64 x 64 bit matrix whose row r is lane m
// of v[r]. Its own inverse.
template <class Ops>
[[gnu::always_inline]] inline void TransposeBits(typename Ops::Vec* v)
{
    TransposeStep<Ops, 32>(v, 0x00000000FFFFFFFFu);
    TransposeStep<Ops, 16>(v, 0x0000FFFF0000FFFFu);
    TransposeStep<Ops, 8>(v, 0x00FF00FF00FF00FFu);
    TransposeStep<Ops, 4>(v, 0x0F0F0F0F0F0F0F0Fu);
    TransposeStep<Ops, 2>(v, 0x3333333333333333u);
    TransposeStep<Ops, 1>(v, 0x5555555555555555u);
}

ZARVELO_TARGET_AVX512 void DesAvx512::Transpose(Vec* v) { TransposeBits<DesAvx512>(v); }

ZARVELO_TARGET_AVX2 void DesAvx2::Transpose(Vec* v) { TransposeBits<DesAvx2>(v); }

// Register of block bit n (bit 0 the most significant of file byte 0) once
// the file words are transposed: bit n lies at bit 8 (n / 8) + 7 - n % 8 of
// the little-endian 64-bit word of its block.
constexpr int Slot(int n) { return 8 * (n / 8) + 7 - n % 8; }

// The eight boxes of one round: half ^= f(in).
template <class Ops, int... J>
[[gnu::always_inline]] inline void Boxes(typename Ops::Vec* half, const typename Ops::Vec* in,
                                         const std::uint32_t* masks, std::integer_sequence<int, J...>)
{
    (Ops::template Box<J>(half, in, masks), ...);
}

// 64 registers of blocks: v[r] holds blocks w r to w r + w - 1, w blocks to a
// register, so after the transpose bit k of lane m of every register belongs
// to block w k + m.
template <class Ops>
[[gnu::always_inline]] inline void CryptGroup(const std::uint32_t* masks, Block64* blocks)
{
    using Vec = typename Ops::Vec;
    constexpr std::size_t kPerRegister = sizeof(Vec) / sizeof(Block64);
    Vec v[64];
    for (std::size_t k = 0; k < 64; ++k) Ops::Load(v[k], blocks + kPerRegister * k);
    Ops::Transpose(v);
    Vec l[32], r[32];
    for (int i = 0; i < 32; ++i) {
        l[i] = v[Slot(kDesIp[i])];
        r[i] = v[Slot(kDesIp[32 + i])];
    }
    for (int round = 0; round < 16; round += 2, masks += 96) {
        Boxes<Ops>(l, r, masks, std::make_integer_sequence<int, 8>{});
        Boxes<Ops>(r, l, masks + 48, std::make_integer_sequence<int, 8>{});
    }
    // The halves are not exchanged after round 16: R16 L16 enters IP^-1.
    for (int n = 0; n < 64; ++n) {
        const int from = kDesIpInverse[n];
        v[Slot(n)] = from < 32 ? r[from] : l[from - 32];
    }
    Ops::Transpose(v);
    for (std::size_t k = 0; k < 64; ++k) Ops::Store(blocks + kPerRegister * k, v[k]);
}

ZARVELO_TARGET_AVX512 void Crypt512(const std::uint32_t* masks, Block64* blocks)
{
    CryptGroup<DesAvx512>(masks, blocks);
}

ZARVELO_TARGET_AVX2 void Crypt256(const std::uint32_t* masks, Block64* blocks) { CryptGroup<DesAvx2>(masks, blocks); }

// Every subkey bit as a mask of 32 bits, 48 per round, in the order of the E
// bits they meet: bit 5 - t of box j's six-bit group.
void MakeKeyMasks(const DesKey& key, std::uint32_t* masks)
{
    for (int round = 0; round < 16; ++round) {
        for (int j = 0; j < 8; ++j) {
            const std::uint32_t group = key.subkeys[2 * round + (j & 1)] >> (24 - 8 * (j / 2)) & 63;
            for (int t = 0; t < 6; ++t) masks[48 * round + 6 * j + t] = 0u - (group >> (5 - t) & 1);
        }
    }
}

// Groups of `Group` blocks through `crypt`; a tail of at least `shortest`
// blocks padded to a group, shorter ones one block at a time.
template <std::size_t Group, std::size_t Shortest, class Crypt>
inline void InGroups(const DesKey& key, Block64* blocks, std::size_t count, Crypt crypt)
{
    if (count < Shortest) {
        for (std::size_t i = 0; i < count; ++i) DesCryptBlock(key, blocks[i]);
        return;
    }
    alignas(64) std::uint32_t masks[16 * 48];
    MakeKeyMasks(key, masks);
    std::size_t i = 0;
    for (; i + Group <= count; i += Group) crypt(masks, blocks + i);
    if (i + Shortest <= count) {
        alignas(64) Block64 tail[Group] = {};
        std::memcpy(tail, blocks + i, (count - i) * sizeof(Block64));
        crypt(masks, tail);
        std::memcpy(blocks + i, tail, (count - i) * sizeof(Block64));
    } else {
        for (; i < count; ++i) DesCryptBlock(key, blocks[i]);
    }
    // The masks are the key schedule spread out; they do not outlive the call.
    std::memset(masks, 0, sizeof masks);
    asm volatile("" : : "r"(masks) : "memory");
}

}  // namespace

void DesCryptBlocksAvx512(const DesKey& key, Block64* blocks, std::size_t count)
{
    // A group of 512 costs as much as some seventy blocks one at a time, so
    // shorter tails go that way.
    InGroups<512, 64>(key, blocks, count, Crypt512);
}

void DesCryptBlocksAvx2(const DesKey& key, Block64* blocks, std::size_t count)
{
    InGroups<256, 64>(key, blocks, count, Crypt256);
}

}  // namespace zarvelo::detail

#endif
