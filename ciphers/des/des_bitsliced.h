#pragma once

// What the bitsliced forms of DES (des_avx2.cpp, des_avx512.cpp) share:
// register i holds bit i of every block, one block per bit position, so that
// the permutations (IP, E, P, IP^-1) are only a choice of register and an
// S-box output bit is a short tree of logic operations. The key schedule is
// the one of DesSetKey, reversed rotation included: these forms read the same
// DesKey. Each form file supplies its vector width's operations (Select,
// Transpose and Box beside those of x86_simd.h) and the groups they run on.

#include <cstring>
#include <utility>

#include "ciphers/des/des.h"
#include "ciphers/x86_simd.h"

namespace zarvelo::detail {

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

// P sends box output bit s to bit PInverse[s] of f.
inline constexpr std::array<std::uint8_t, 32> kDesPInverse = [] {
    std::array<std::uint8_t, 32> inverse{};
    for (std::uint8_t i = 0; i < 32; ++i) inverse[kDesP[i]] = i;
    return inverse;
}();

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

// Register of block bit n (bit 0 the most significant of file byte 0) once
// the file words are transposed: bit n lies at bit 8 (n / 8) + 7 - n % 8 of
// the little-endian 64-bit word of its block.
constexpr int Slot(int n) { return 8 * (n / 8) + 7 - n % 8; }

}  // namespace zarvelo::detail

// The transpose above is plain C++ over any vector; the key search's
// bitsliced form (des_keys_bitsliced.h) uses it on every host too. The
// round below is the vector forms', on x86-64 and in the page's build.
#if defined(__x86_64__) || defined(__wasm_simd128__)

namespace zarvelo::detail {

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

// Every subkey bit as a mask of 32 bits, 48 per round, in the order of the E
// bits they meet: bit 5 - t of box j's six-bit group.
inline void MakeKeyMasks(const DesKey& key, std::uint32_t* masks)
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
    auto oneByOne = [&key](Block64* rest, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) DesCryptBlock(key, rest[i]);
    };
    if (count < Shortest) return oneByOne(blocks, count);
    alignas(64) std::uint32_t masks[16 * 48];
    MakeKeyMasks(key, masks);
    std::size_t i = 0;
    for (; i + Group <= count; i += Group) crypt(masks, blocks + i);
    PadOrHandOn<Group>(blocks + i, count - i, Shortest, [&](Block64* tail) { crypt(masks, tail); }, oneByOne);
    // The masks are the key schedule spread out; they do not outlive the call.
    std::memset(masks, 0, sizeof masks);
    asm volatile("" : : "r"(masks) : "memory");
}

}  // namespace zarvelo::detail

#endif
