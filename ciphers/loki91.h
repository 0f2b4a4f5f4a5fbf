#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ciphers/block64.h"
#include "ciphers/cpu_level.h"

namespace zarvelo {

// LOKI91's expansion E, with input and output bits numbered from the least
// significant end: expansion bit 12j + m is bit (3 - 8j - m) mod 32 of x.
// Check: E[0] = 3, E[4] = 31, E[47] = 0.
inline constexpr std::array<std::uint8_t, 48> kLokiE = {
    3,  2,  1,  0,  31, 30, 29, 28, 27, 26, 25, 24,  //
    27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,  //
    19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9,  8,   //
    11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0,
};

// LOKI91's permutation P, numbered from the least significant end: bit i of
// the result is bit 31 - 8 (i mod 4) - i div 4 of s.
// Check: P[0] = 31, P[1] = 23, P[31] = 0.
inline constexpr std::array<std::uint8_t, 32> kLokiP = {
    31, 23, 15, 7, 30, 22, 14, 6, 29, 21, 13, 5, 28, 20, 12, 4,
    27, 19, 11, 3, 26, 18, 10, 2, 25, 17, 9,  1, 24, 16, 8,  0,
};

// LOKI91's sixteen moduli g0 to g15, one per S row.
// Check: g0 = 375, g1 = 379, g15 = 499.
inline constexpr std::array<std::uint16_t, 16> kLokiModuli = {
    375, 379, 391, 395, 397, 415, 419, 425, 433, 445, 451, 463, 471, 477, 487, 499,
};

// Mask of bit n within its byte, as entry n mod 8; bits count from the least
// significant end. Check: mask[0] = 0x01, mask[7] = 0x80.
inline constexpr std::array<std::uint8_t, 8> kLokiBitMask = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};

// Entry x of the S table: row r from bits 11, 10, 1, 0 of x, column c from
// bits 2 to 9, t = (c + ((17 r) XOR 255)) mod 256, and the low 8 bits of
// t^31 mod g_r in ordinary integer arithmetic (not in GF(2^8)).
constexpr std::uint8_t LokiSEntry(unsigned x)
{
    const unsigned row = ((x >> 8) & 0xC) | (x & 3);
    const unsigned column = (x >> 2) & 0xFF;
    const unsigned t = (column + ((17 * row) ^ 255)) & 0xFF;
    const unsigned g = kLokiModuli[row];
    unsigned power = t % g;
    unsigned v = 1;
    for (unsigned e = 31; e != 0; e >>= 1) {
        if (e & 1) v = v * power % g;
        power = power * power % g;
    }
    return std::uint8_t(v);
}

constexpr std::array<std::uint8_t, 4096> LokiBuildS()
{
    std::array<std::uint8_t, 4096> s{};
    for (unsigned x = 0; x < 4096; ++x) s[x] = LokiSEntry(x);
    return s;
}

// The S table, built by LokiSEntry at compile time.
// Check: S[0] = 0, S[4] = 0, S[8] = 1, S[12] = 23, S[1] = 114.
inline constexpr std::array<std::uint8_t, 4096> kLokiS = LokiBuildS();

// One S lookup with E and P folded in. E's group j of x is a 12-bit window of
// x, read with its bits reversed; P sends bit b of S byte j to bit
// 4 (7 - b) + 3 - j. So the window h is looked up as S[reverse(h)], spread to
// bits 28, 24, ..., 0, and the four groups differ only by a shift of 3 - j.
// One table of 16 KiB stays in the first-level cache, where four
// pre-shifted tables (64 KiB) would not: CBC encryption ran at 80 MB/s with
// those against 125 MB/s with this one.
constexpr std::uint32_t LokiSpEntry(unsigned h)
{
    unsigned reversed = 0;
    for (unsigned k = 0; k < 12; ++k) reversed |= ((h >> k) & 1) << (11 - k);
    const unsigned v = kLokiS[reversed];
    std::uint32_t spread = 0;
    for (unsigned b = 0; b < 8; ++b) spread |= std::uint32_t((v >> b) & 1) << (4 * (7 - b));
    return spread;
}

constexpr std::array<std::uint32_t, 4096> LokiBuildSp()
{
    std::array<std::uint32_t, 4096> sp{};
    for (unsigned h = 0; h < 4096; ++h) sp[h] = LokiSpEntry(h);
    return sp;
}

// S folded with E's bit order and P, built by LokiSpEntry at compile time.
// Check: Sp[0] = 0, Sp[0x100] = 0x10000000 (S[8] = 1), Sp[0x800] = 0x01001110 (S[1] = 114).
inline constexpr std::array<std::uint32_t, 4096> kLokiSp = LokiBuildSp();

// The sixteen round subkeys of one direction, in round order.
struct LokiKey {
    std::array<std::uint32_t, 16> subkeys;
};

// Encrypt: KL, KL, KR, KR four times over (KL = bytes 0-3, KR = bytes 4-7,
// little-endian), used without rotation; Decrypt: the same sixteen reversed.
void LokiSetKey(LokiKey& key, std::span<const std::uint8_t, 8> bytes, Direction direction);

// The round function f: E, the four S lookups and P in one step. The four
// shifted entries have disjoint bits, so + serves as |, and each shift and
// add becomes one lea (13% faster than shifts and ors in batches).
inline std::uint32_t LokiF(std::uint32_t x)
{
    const auto& sp = kLokiSp;
    const std::uint32_t high = sp[Rotl32(x, 8) & 0xFFF] * 2 + sp[(x >> 16) & 0xFFF];
    const std::uint32_t low = sp[(x >> 8) & 0xFFF] * 2 + sp[x & 0xFFF];
    return high * 4 + low;
}

// Sixteen Feistel rounds on L = w[0], R = w[1]; the halves leave exchanged.
// Encryption or decryption, as the key was set up.
inline void LokiCryptBlock(const LokiKey& key, Block64& block)
{
    const auto& k = key.subkeys;
    std::uint32_t l = block.w[0];
    std::uint32_t r = block.w[1];
    // The next round's input is formed as (half ^ subkey) ^ f, which leaves a
    // single xor between one round's lookups and the next (10% faster).
    std::uint32_t x = r ^ k[0];
    for (std::size_t i = 0; i < 16; i += 2) {
        std::uint32_t f = LokiF(x);
        x = (l ^ k[i + 1]) ^ f;
        l ^= f;
        f = LokiF(x);
        x = (r ^ k[(i + 2) % 16]) ^ f;
        r ^= f;
    }
    block.w[0] = r;
    block.w[1] = l;
}

// Transforms count independent blocks in place, each as LokiCryptBlock
// would; several blocks go through the rounds together. count may be 0.
// The path of ActiveCpuLevel().
void LokiCryptBlocks(const LokiKey& key, Block64* blocks, std::size_t count);

using LokiPath = BlockPath<LokiKey, Block64>;

// The form that `level` (lowered to the host's) runs: portable C++, from
// Avx2 on (which includes BMI1) one that cuts the 12-bit windows with bextr
// (9% faster), and from Avx512 on, where the host has GFNI, 64 blocks
// byte-sliced.
LokiPath LokiPathFor(CpuLevel level);

#if defined(__x86_64__)
namespace loki_detail {
// The byte-sliced path (loki91_avx512.cpp): 128 or 64 blocks at a time with
// AVX-512 VBMI and GFNI; short runs through LokiPathFor(CpuLevel::Avx2).
void LokiCryptBlocksAvx512(const LokiKey& key, Block64* blocks, std::size_t count);
}  // namespace loki_detail
#endif

}  // namespace zarvelo
