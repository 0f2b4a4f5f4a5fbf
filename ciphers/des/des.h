#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ciphers/block64.h"
#include "ciphers/cpu_level.h"
#include "ciphers/key_search.h"

namespace zarvelo {

// Bits are numbered from the most significant bit of byte 0 (bit 0) on, FIPS
// 46's bit n being bit n - 1 here; every bit table holds such 0-based numbers,
// entry i naming the source bit of output bit i.

using DesSBoxTable = std::array<std::array<std::uint8_t, 64>, 8>;

namespace detail {

template <std::size_t N>
constexpr std::array<std::uint8_t, N> DesZeroBased(const int (&fips)[N])
{
    std::array<std::uint8_t, N> table{};
    for (std::size_t i = 0; i < N; ++i) table[i] = std::uint8_t(fips[i] - 1);
    return table;
}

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

}  // namespace detail

// FIPS 46 initial permutation IP. Check: [0] = 57, [7] = 1, [63] = 6.
inline constexpr std::array<std::uint8_t, 64> kDesIp = detail::DesZeroBased({
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7,
});

// FIPS 46 inverse initial permutation IP^-1. Check: [0] = 39, [1] = 7, [63] = 24.
inline constexpr std::array<std::uint8_t, 64> kDesIpInverse = detail::DesZeroBased({
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25,
});

// FIPS 46 Permuted Choice 1. Check: [0] = 56, [27] = 35, [55] = 3.
inline constexpr std::array<std::uint8_t, 56> kDesPc1 = detail::DesZeroBased({
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4,
});

// FIPS 46 Permuted Choice 2. Check: [0] = 13, [24] = 40, [47] = 31.
inline constexpr std::array<std::uint8_t, 48> kDesPc2 = detail::DesZeroBased({
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
});

// FIPS 46 E bit-selection table. Check: [0] = 31, [1] = 0, [47] = 0.
inline constexpr std::array<std::uint8_t, 48> kDesE = detail::DesZeroBased({
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,
    8,  9,  10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25,
    24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1,
});

// FIPS 46 permutation P. Check: [0] = 15, [1] = 6, [31] = 24.
inline constexpr std::array<std::uint8_t, 32> kDesP = detail::DesZeroBased({
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25,
});

// FIPS 46 S-boxes S1 to S8, indexed by the six input bits, first bit most
// significant. Check: S1[0..3] = 14, 0, 4, 15; S5[63] = 3; S8[1] = 1.
inline constexpr DesSBoxTable kDesSBoxes = detail::DesSBoxesFromRows({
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

// The fast form keeps each half rotated left by one bit. Then the E windows
// of S2, S4, S6 and S8 lie in the low six bits of the half's bytes, top byte
// first, and those of S1, S3, S5 and S7 do so after a right rotation by four.
using DesSpTable = std::array<std::array<std::uint32_t, 256>, 8>;
using DesNibbleTable = std::array<std::array<std::uint64_t, 16>, 16>;

namespace detail {

constexpr DesSpTable DesMakeSpTable()
{
    DesSpTable sp{};
    for (int j = 0; j < 8; ++j) {
        for (int v = 0; v < 256; ++v) {
            const std::uint32_t s = std::uint32_t(kDesSBoxes[j][v & 63]) << (28 - 4 * j);
            std::uint32_t p = 0;
            for (int i = 0; i < 32; ++i) p |= (s >> (31 - kDesP[i]) & 1) << (31 - i);
            sp[j][v] = p << 1 | p >> 31;
        }
    }
    return sp;
}

// Where block bit n lies in the 64-bit value of the two file words (word 0 the
// low half).
constexpr unsigned DesFileBit(unsigned n) { return 8 * (n / 8) + 7 - n % 8; }

// Where bit n of L R lies in the 64-bit value of the rotated halves (L the
// high half).
constexpr unsigned DesRotatedHalvesBit(unsigned n) { return n < 32 ? 32 + (32 - n) % 32 : (64 - n) % 32; }

// A 64-bit permutation as one lookup per input nibble: nibble q selects
// entry t[q][v], and the entries XORed together give the permuted value.
// Output bit outBit(i) is input bit inBit(table[i]).
constexpr DesNibbleTable DesMakeNibbleTable(const std::array<std::uint8_t, 64>& table, unsigned (*inBit)(unsigned),
                                            unsigned (*outBit)(unsigned))
{
    DesNibbleTable t{};
    for (unsigned i = 0; i < 64; ++i) {
        const unsigned from = inBit(table[i]);
        for (unsigned v = 0; v < 16; ++v) {
            if (v >> (from % 4) & 1) t[from / 4][v] |= std::uint64_t(1) << outBit(i);
        }
    }
    return t;
}

}  // namespace detail

// S1 to S8 each followed by P, as shares of f in a rotated half; derived from
// kDesSBoxes and kDesP. A whole byte indexes a box and its top two bits are
// ignored, which spares a mask per box (9% in CBC encryption).
// Check: SP[0][0] = 0x01010400, SP[3][63] = 0x00802080, SP[7][0] = 0x10001040.
inline constexpr DesSpTable kDesSp = detail::DesMakeSpTable();

// IP from the two file words of a block to L (high half) and R, rotated, one
// lookup per nibble; derived from kDesIp. Shorter in latency than a chain of
// bit swaps (5% in CBC encryption).
// Check: IP[0][1] = 0x0000000200000000, IP[15][15] = 0x0100000101000001.
inline constexpr DesNibbleTable kDesIpNibbles =
    detail::DesMakeNibbleTable(kDesIp, detail::DesFileBit, detail::DesRotatedHalvesBit);

// IP^-1 from R16 (high half) and L16, rotated, to the two file words; derived
// from kDesIpInverse.
// Check: FP[0][1] = 0x8000000000000000, FP[15][15] = 0x0040404040000000.
inline constexpr DesNibbleTable kDesFpNibbles =
    detail::DesMakeNibbleTable(kDesIpInverse, detail::DesRotatedHalvesBit, detail::DesFileBit);

// The key of one direction as the rounds use it: the key after PC-1, its
// halves rotated and PC-2 applied for each round in turn, in the order the
// rounds use the subkeys. Round r's 48-bit subkey as its eight six-bit
// groups, one per byte: subkeys[2r] holds those of S1, S3, S5 and S7 from its
// top byte down, subkeys[2r + 1] those of S2, S4, S6 and S8. A plain value;
// wipe it when the run ends.
struct DesKey {
    std::array<std::uint32_t, 32> subkeys;
};

// PC-1 applied to the 8 folded key bytes (the last bit of each byte is never
// read), then the subkeys of one direction: encrypting rotates both 28-bit
// halves to the right by kDesEncryptShifts, round by round; decrypting
// rotates them to the left by kDesDecryptShifts, which yields the encryption
// subkeys in reverse order.
void DesSetKey(DesKey& key, std::span<const std::uint8_t, 8> bytes, Direction direction);

namespace detail {

// An empty asm that the optimiser cannot look through: it keeps the XOR trees
// below balanced as written, where GCC would fold them into one serial chain
// (10% slower in CBC encryption).
template <class T>
inline T DesOpaque(T x)
{
    asm("" : "+r"(x));
    return x;
}

// The permutation of a nibble table applied to the 64-bit value low | high << 32.
inline std::uint64_t DesPermuteNibbles(const DesNibbleTable& t, std::uint32_t low, std::uint32_t high)
{
    const std::uint64_t a = DesOpaque(DesOpaque(t[0][low & 15] ^ t[1][low >> 4 & 15]) ^
                                      DesOpaque(t[2][low >> 8 & 15] ^ t[3][low >> 12 & 15]));
    const std::uint64_t b = DesOpaque(DesOpaque(t[4][low >> 16 & 15] ^ t[5][low >> 20 & 15]) ^
                                      DesOpaque(t[6][low >> 24 & 15] ^ t[7][low >> 28]));
    const std::uint64_t c = DesOpaque(DesOpaque(t[8][high & 15] ^ t[9][high >> 4 & 15]) ^
                                      DesOpaque(t[10][high >> 8 & 15] ^ t[11][high >> 12 & 15]));
    const std::uint64_t d = DesOpaque(DesOpaque(t[12][high >> 16 & 15] ^ t[13][high >> 20 & 15]) ^
                                      DesOpaque(t[14][high >> 24 & 15] ^ t[15][high >> 28]));
    return DesOpaque(a ^ b) ^ DesOpaque(c ^ d);
}

// x ^ f(r) for rotated halves. The boxes fed from r ^ k1 are ready one step
// before those that need the rotation, so x joins their part of the tree.
inline std::uint32_t DesRound(std::uint32_t x, std::uint32_t r, std::uint32_t k0, std::uint32_t k1)
{
    const std::uint32_t even = r ^ k1;
    const std::uint32_t odd = Rotr32(r, 4) ^ k0;
    const std::uint32_t s2 = kDesSp[1][even >> 24], s4 = kDesSp[3][even >> 16 & 255];
    const std::uint32_t s6 = kDesSp[5][even >> 8 & 255], s8 = kDesSp[7][even & 255];
    const std::uint32_t s1 = kDesSp[0][odd >> 24], s3 = kDesSp[2][odd >> 16 & 255];
    const std::uint32_t s5 = kDesSp[4][odd >> 8 & 255], s7 = kDesSp[6][odd & 255];
    const std::uint32_t a = DesOpaque(DesOpaque(x ^ s2) ^ DesOpaque(s8 ^ s6));
    const std::uint32_t b = DesOpaque(s4 ^ s1);
    const std::uint32_t c = DesOpaque(DesOpaque(s7 ^ s5) ^ s3);
    return DesOpaque(a ^ b) ^ c;
}

}  // namespace detail

// Transforms one block in place for the direction of the key. Bit 0 of the
// block is the most significant bit of file byte 0.
inline void DesCryptBlock(const DesKey& key, Block64& block)
{
    const std::uint64_t in = detail::DesPermuteNibbles(kDesIpNibbles, block.w[0], block.w[1]);
    std::uint32_t l = std::uint32_t(in >> 32);
    std::uint32_t r = std::uint32_t(in);
    const std::uint32_t* k = key.subkeys.data();
#pragma GCC unroll 8
    for (int round = 0; round < 16; round += 2, k += 4) {
        l = detail::DesRound(l, r, k[0], k[1]);
        r = detail::DesRound(r, l, k[2], k[3]);
    }
    // After round 16 the halves are not exchanged: R16 goes first.
    const std::uint64_t out = detail::DesPermuteNibbles(kDesFpNibbles, l, r);
    block.w[0] = std::uint32_t(out);
    block.w[1] = std::uint32_t(out >> 32);
}

// Transforms count independent blocks in place, each exactly as DesCryptBlock
// would; count may be 0. The path of ActiveCpuLevel().
void DesCryptBlocks(const DesKey& key, Block64* blocks, std::size_t count);

using DesPath = BlockPath<DesKey, Block64>;

namespace detail {
void DesCryptBlocksPortable(const DesKey& key, Block64* blocks, std::size_t count);
#if defined(__wasm_simd128__)
void DesCryptBlocksWasm(const DesKey& key, Block64* blocks, std::size_t count);
#endif
#if defined(__x86_64__)
void DesCryptBlocksAvx2(const DesKey& key, Block64* blocks, std::size_t count);
void DesCryptBlocksAvx512(const DesKey& key, Block64* blocks, std::size_t count);
#endif
}  // namespace detail

// The forms of DesCryptBlocks, widest first: bitsliced over 512 blocks with
// AVX-512 (des_avx512.cpp) and over 256 with AVX2 (des_avx2.cpp), in the
// page's build over 128 with WebAssembly's vectors (des_wasm.cpp), and eight
// blocks interleaved in C++.
inline constexpr DesPath kDesPaths[] = {
#if defined(__x86_64__)
    {"avx512 bitsliced, 512 blocks", 512, kCpuAvx512Set, detail::DesCryptBlocksAvx512},
    {"avx2 bitsliced, 256 blocks", 256, kCpuAvx2Set, detail::DesCryptBlocksAvx2},
#endif
#if defined(__wasm_simd128__)
    {"wasm simd128 bitsliced, 128 blocks", 128, kCpuWasmSimd128, detail::DesCryptBlocksWasm},
#endif
    {"scalar, 8 blocks", 8, 0, detail::DesCryptBlocksPortable},
};
static_assert(EndsInPlainForm(kDesPaths));

// The form that `level` (lowered to the host's) runs.
DesPath DesPathFor(CpuLevel level);

// The key search's forms: one block decrypted under many keys, and the test
// of plaintext bits that the bitsliced form makes where it holds them, with
// no transpose back and a round early where no key in a group passes:
// out[k] has bit 0 set where ((D(block) ^ chain) & strict) == 0 under
// keys[k], and bit 1 where the same holds for `loose`, which must be a part
// of `strict`. With `loose` zero only `strict` is asked (bit 1 is then set
// wherever bit 0 is).
using DesSearchPath = KeySearchPath<DesKeyBytes>;

using DesTestPath = KeyTestPath<DesKeyBytes>;

namespace detail {
void DesSearchPlain(const DesKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out);
void DesSearchPortable(const DesKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out);
void DesTestPlain(const DesKeyBytes* keys, std::size_t n, Block64 block, Block64 chain, Block64 strict, Block64 loose,
                  std::uint8_t* out);
void DesTestPortable(const DesKeyBytes* keys, std::size_t n, Block64 block, Block64 chain, Block64 strict,
                     Block64 loose, std::uint8_t* out);
#if defined(__x86_64__)
void DesSearchAvx2(const DesKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out);
void DesTestAvx2(const DesKeyBytes* keys, std::size_t n, Block64 block, Block64 chain, Block64 strict, Block64 loose,
                 std::uint8_t* out);
#endif
}  // namespace detail

// Bitsliced over 256 keys with AVX2 (des_avx2.cpp) and over 64 in C++; the
// plain form is the key setup and DesCryptBlock, key by key.
inline constexpr DesSearchPath kDesSearchPaths[] = {
#if defined(__x86_64__)
    {"avx2 bitsliced, 256 keys", 256, kCpuAvx2Set, detail::DesSearchAvx2},
#endif
    {"bitsliced, 64 keys", 64, 0, detail::DesSearchPortable},
};
static_assert(EndsInPlainForm(kDesSearchPaths));
inline constexpr DesSearchPath kDesSearchPlain = {"plain", 1, 0, detail::DesSearchPlain};

inline constexpr DesTestPath kDesTestPaths[] = {
#if defined(__x86_64__)
    {"avx2 bitsliced, 256 keys", 256, kCpuAvx2Set, detail::DesTestAvx2},
#endif
    {"bitsliced, 64 keys", 64, 0, detail::DesTestPortable},
};
static_assert(EndsInPlainForm(kDesTestPaths));
inline constexpr DesTestPath kDesTestPlain = {"plain", 1, 0, detail::DesTestPlain};

DesSearchPath DesSearchPathFor(CpuLevel level);
DesTestPath DesTestPathFor(CpuLevel level);

}  // namespace zarvelo
