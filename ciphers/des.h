#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ciphers/block64.h"

namespace zarvelo {

// Bits are numbered from the most significant bit of byte 0 (bit 0) on, FIPS
// 46's bit n being bit n - 1 here; every bit table holds such 0-based numbers,
// entry i naming the source bit of output bit i.

template <std::size_t N>
constexpr std::array<std::uint8_t, N> DesZeroBased(const int (&fips)[N])
{
    std::array<std::uint8_t, N> table{};
    for (std::size_t i = 0; i < N; ++i) table[i] = std::uint8_t(fips[i] - 1);
    return table;
}

// FIPS 46 initial permutation IP. Check: [0] = 57, [7] = 1, [63] = 6.
inline constexpr std::array<std::uint8_t, 64> kDesIp = DesZeroBased({
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7,
});

// FIPS 46 inverse initial permutation IP^-1. Check: [0] = 39, [1] = 7, [63] = 24.
inline constexpr std::array<std::uint8_t, 64> kDesIpInverse = DesZeroBased({
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25,
});

// FIPS 46 Permuted Choice 1. Check: [0] = 56, [27] = 35, [55] = 3.
inline constexpr std::array<std::uint8_t, 56> kDesPc1 = DesZeroBased({
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4,
});

// FIPS 46 Permuted Choice 2. Check: [0] = 13, [24] = 40, [47] = 31.
inline constexpr std::array<std::uint8_t, 48> kDesPc2 = DesZeroBased({
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
});

// FIPS 46 E bit-selection table. Check: [0] = 31, [1] = 0, [47] = 0.
inline constexpr std::array<std::uint8_t, 48> kDesE = DesZeroBased({
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,
    8,  9,  10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25,
    24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1,
});

// FIPS 46 permutation P. Check: [0] = 15, [1] = 6, [31] = 24.
inline constexpr std::array<std::uint8_t, 32> kDesP = DesZeroBased({
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25,
});

using DesSBoxTable = std::array<std::array<std::uint8_t, 64>, 8>;

// Reorders the printed rows (row = first and last input bit, column = the four
// middle bits) so that a box is indexed by its six input bits read as a number.
constexpr DesSBoxTable DesSBoxesFromRows(const int (&rows)[8][4][16])
{
    DesSBoxTable boxes{};
    for (int j = 0; j < 8; ++j) {
        for (int v = 0; v < 64; ++v) {
            boxes[j][v] = std::uint8_t(rows[j][(v >> 4 & 2) | (v & 1)][v >> 1 & 15]);
        }
    }
    return boxes;
}

// FIPS 46 S-boxes S1 to S8, indexed by the six input bits, first bit most
// significant. Check: S1[0..3] = 14, 0, 4, 15; S5[63] = 3; S8[1] = 1.
inline constexpr DesSBoxTable kDesSBoxes = DesSBoxesFromRows({
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}},
});

// FIPS 46 schedule of left shifts; this system rotates by them to the right
// when encrypting. Check: [0] = 1, [2] = 2, [15] = 1.
inline constexpr std::array<std::uint8_t, 16> kDesEncryptShifts = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Left rotations that walk the encryption subkeys backwards: the first round
// uses the halves as they are. Check: [0] = 0, [1] = 1, [15] = 1.
inline constexpr std::array<std::uint8_t, 16> kDesDecryptShifts = {0, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// The fast round keeps each half rotated left by one bit, so the E windows of
// the even boxes sit in the low six bits of its bytes (S2 in the top byte) and
// those of the odd boxes do so after a further right rotation by four.
using DesSpTable = std::array<std::array<std::uint32_t, 64>, 8>;

constexpr DesSpTable DesMakeSpTable()
{
    DesSpTable sp{};
    for (int j = 0; j < 8; ++j) {
        for (int v = 0; v < 64; ++v) {
            const std::uint32_t s = std::uint32_t(kDesSBoxes[j][v]) << (28 - 4 * j);
            std::uint32_t p = 0;
            for (int i = 0; i < 32; ++i) p |= (s >> (31 - kDesP[i]) & 1) << (31 - i);
            sp[j][v] = p << 1 | p >> 31;
        }
    }
    return sp;
}

// S-boxes S1 to S8 combined with P, in the rotated half of the fast round;
// derived from kDesSBoxes and kDesP.
// Check: SP[0][0] = 0x01010400, SP[3][63] = 0x00000080, SP[7][0] = 0x10001040.
inline constexpr DesSpTable kDesSp = DesMakeSpTable();

// The key after PC-1: the 28-bit halves C and D, each with its first bit as
// bit 27 of the integer, so the left rotation of FIPS 46 is an integer left
// rotation within 28 bits.
struct DesKey {
    std::uint32_t c;
    std::uint32_t d;
};

// PC-1 applied to the 8 folded key bytes; the same for both directions. The
// last bit of each byte is never read.
DesKey DesSetKey(std::span<const std::uint8_t, 8> key);

// The sixteen round subkeys of one direction, in the order the rounds use
// them. Round r's 48-bit subkey is split into its six-bit groups, one a byte
// in the low six bits: k[2r] holds the groups of S1, S3, S5, S7 and k[2r + 1]
// those of S2, S4, S6, S8, the first in the top byte.
struct DesSubkeys {
    std::array<std::uint32_t, 32> k;
};

// Encrypting rotates both halves to the right by kDesEncryptShifts, round by
// round; decrypting rotates them to the left by kDesDecryptShifts, which
// yields the encryption subkeys in reverse order.
DesSubkeys DesMakeSubkeys(const DesKey& key, Direction direction);

namespace des_detail {

inline std::uint32_t Rotr32(std::uint32_t x, unsigned n) { return (x >> (n & 31)) | (x << ((32 - n) & 31)); }

// Exchanges the bits of a selected by mask << shift with the bits of b
// selected by mask.
inline void SwapBits(std::uint32_t& a, std::uint32_t& b, unsigned shift, std::uint32_t mask)
{
    const std::uint32_t t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

// IP on the big-endian halves of a block, leaving L and R rotated left by one
// as the round wants them.
inline void InitialPermutation(std::uint32_t& l, std::uint32_t& r)
{
    SwapBits(l, r, 4, 0x0f0f0f0f);
    SwapBits(l, r, 16, 0x0000ffff);
    SwapBits(r, l, 2, 0x33333333);
    SwapBits(r, l, 8, 0x00ff00ff);
    SwapBits(l, r, 1, 0x55555555);
    l = Rotl32(l, 1);
    r = Rotl32(r, 1);
}

// IP^-1, undoing InitialPermutation step by step.
inline void FinalPermutation(std::uint32_t& l, std::uint32_t& r)
{
    l = Rotr32(l, 1);
    r = Rotr32(r, 1);
    SwapBits(l, r, 1, 0x55555555);
    SwapBits(r, l, 8, 0x00ff00ff);
    SwapBits(r, l, 2, 0x33333333);
    SwapBits(l, r, 16, 0x0000ffff);
    SwapBits(l, r, 4, 0x0f0f0f0f);
}

// f(R, K) for a rotated half; the two XOR trees are balanced because the
// encryption is latency-bound.
inline std::uint32_t CipherFunction(std::uint32_t r, std::uint32_t k0, std::uint32_t k1)
{
    const std::uint32_t a = Rotr32(r, 4) ^ k0;
    const std::uint32_t b = r ^ k1;
    const std::uint32_t odd = (kDesSp[0][a >> 24 & 63] ^ kDesSp[2][a >> 16 & 63]) ^
                              (kDesSp[4][a >> 8 & 63] ^ kDesSp[6][a & 63]);
    const std::uint32_t even = (kDesSp[1][b >> 24 & 63] ^ kDesSp[3][b >> 16 & 63]) ^
                               (kDesSp[5][b >> 8 & 63] ^ kDesSp[7][b & 63]);
    return odd ^ even;
}

}  // namespace des_detail

// Transforms one block in place for the direction of the subkeys. Bit 0 of the
// block is the most significant bit of file byte 0, so each word is read
// big-endian from its bytes.
inline void DesCryptBlock(const DesSubkeys& subkeys, Block64& block)
{
    std::uint32_t l = __builtin_bswap32(block.w[0]);
    std::uint32_t r = __builtin_bswap32(block.w[1]);
    des_detail::InitialPermutation(l, r);
    const std::uint32_t* k = subkeys.k.data();
    for (int round = 0; round < 16; round += 2, k += 4) {
        l ^= des_detail::CipherFunction(r, k[0], k[1]);
        r ^= des_detail::CipherFunction(l, k[2], k[3]);
    }
    // After round 16 the halves are not exchanged: R16 goes first.
    des_detail::FinalPermutation(r, l);
    block.w[0] = __builtin_bswap32(r);
    block.w[1] = __builtin_bswap32(l);
}

// Transforms count independent blocks in place, each exactly as DesCryptBlock
// would; several blocks go through the rounds together to hide the table
// latency. count may be 0.
void DesCryptBlocks(const DesSubkeys& subkeys, Block64* blocks, std::size_t count);

}  // namespace zarvelo
