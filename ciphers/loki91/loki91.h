#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ciphers/block64.h"
#include "ciphers/cpu_level.h"
#include "ciphers/key_search.h"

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

namespace detail {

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

// The 4096 entries that entry(x) gives, at compile time.
template <class T>
constexpr std::array<T, 4096> LokiTable(T (*entry)(unsigned))
{
    std::array<T, 4096> table{};
    for (unsigned x = 0; x < 4096; ++x) table[x] = entry(x);
    return table;
}

}  // namespace detail

// The S table, built by LokiSEntry at compile time.
// Check: S[0] = 0, S[4] = 0, S[8] = 1, S[12] = 23, S[1] = 114.
inline constexpr std::array<std::uint8_t, 4096> kLokiS = detail::LokiTable(detail::LokiSEntry);

namespace detail {

// Where P puts bit b of S byte 3 (bit 24 + b of s).
inline constexpr std::array<std::uint8_t, 8> kLokiByte3Places = [] {
    std::array<std::uint8_t, 8> place{};
    for (std::uint8_t i = 0; i < 32; ++i) {
        if (kLokiP[i] >= 24) place[kLokiP[i] - 24] = i;
    }
    return place;
}();

// One S lookup with E and P folded in, for the group that E makes of the low
// 12 bits of x (group 3, entries 36 to 47): S of that group as byte 3 of s,
// then P. The other groups are windows of x rotated by 8, 16 and 24 bits,
// and P places S byte j where it places byte 3, shifted by 3 - j, so one
// table serves all four (LokiFoldHolds checks both). One table of 16 KiB
// stays in the first-level cache, where four pre-shifted tables (64 KiB)
// would not: CBC encryption ran at 80 MB/s with those against 125 MB/s with
// this one.
constexpr std::uint32_t LokiSpEntry(unsigned h)
{
    unsigned group = 0;
    for (unsigned m = 0; m < 12; ++m) group |= ((h >> kLokiE[36 + m]) & 1) << m;
    const unsigned s3 = kLokiS[group];
    std::uint32_t f = 0;
    for (unsigned b = 0; b < 8; ++b) f |= std::uint32_t((s3 >> b) & 1) << kLokiByte3Places[b];
    return f;
}

// The premise of the fold: each group of E is group 3 of x rotated right by
// 24 - 8j bits, and P moves every bit of S byte j 3 - j places higher than
// the same bit of byte 3.
constexpr bool LokiFoldHolds()
{
    for (unsigned j = 0; j < 4; ++j) {
        for (unsigned m = 0; m < 12; ++m) {
            if (kLokiE[36 + m] >= 12 || kLokiE[12 * j + m] != (kLokiE[36 + m] + 24 - 8 * j) % 32) return false;
        }
    }
    for (unsigned i = 0; i < 32; ++i) {
        const unsigned j = kLokiP[i] / 8u;
        const unsigned from3 = i - (3 - j);
        if (i < 3 - j || kLokiP[from3] != 24 + kLokiP[i] % 8) return false;
    }
    return true;
}
static_assert(LokiFoldHolds(), "kLokiSp serves the four groups only if E and P have this shape");

}  // namespace detail

// S folded with E's bit order and P, built by LokiSpEntry at compile time.
// Check: Sp[0] = 0, Sp[0x100] = 0x10000000 (S[8] = 1), Sp[0x800] = 0x01001110 (S[1] = 114).
inline constexpr std::array<std::uint32_t, 4096> kLokiSp = detail::LokiTable(detail::LokiSpEntry);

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

namespace detail {
void LokiCryptBlocksPortable(const LokiKey& key, Block64* blocks, std::size_t count);
#if defined(__x86_64__) || defined(__i386__)
void LokiCryptBlocksBmi(const LokiKey& key, Block64* blocks, std::size_t count);
#endif
#if defined(__x86_64__)
void LokiCryptBlocksAvx512(const LokiKey& key, Block64* blocks, std::size_t count);
#endif
}  // namespace detail

// The forms of LokiCryptBlocks, widest first: byte-sliced over 128 or 64
// blocks with AVX-512 VBMI and GFNI (loki91_avx512.cpp), which hands short
// runs to the bextr form; four blocks side by side with the windows cut by BMI1's
// bextr (loki91_bmi.cpp, also on 32-bit x86); the same in C++.
inline constexpr LokiPath kLokiPaths[] = {
#if defined(__x86_64__)
    {"avx512 vbmi gfni byte-sliced, 128 blocks", 64, kCpuAvx512Set | kCpuGfni, detail::LokiCryptBlocksAvx512},
#endif
#if defined(__x86_64__) || defined(__i386__)
    {"bmi1 bextr, 4 blocks", 4, kCpuBmi1, detail::LokiCryptBlocksBmi},
#endif
    {"scalar, 4 blocks", 4, 0, detail::LokiCryptBlocksPortable},
};
static_assert(EndsInPlainForm(kLokiPaths));

// The form that `level` (lowered to the host's) runs.
LokiPath LokiPathFor(CpuLevel level);

// The key search's forms: the same blocks decrypted under many keys.
using LokiSearchPath = KeySearchPath<LokiKeyBytes>;

namespace detail {
void LokiSearchPlain(const LokiKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out);
void LokiSearchPortable(const LokiKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out);
#if defined(__x86_64__) || defined(__i386__)
void LokiSearchBmi(const LokiKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out);
#endif
}  // namespace detail

// Four keys side by side with the windows cut by bextr (loki91_bmi.cpp),
// the same in C++; the plain form is the key setup and LokiCryptBlock, key
// by key.
inline constexpr LokiSearchPath kLokiSearchPaths[] = {
#if defined(__x86_64__) || defined(__i386__)
    {"bmi1 bextr, 4 keys", 4, kCpuBmi1, detail::LokiSearchBmi},
#endif
    {"scalar, 4 keys", 4, 0, detail::LokiSearchPortable},
};
static_assert(EndsInPlainForm(kLokiSearchPaths));
inline constexpr LokiSearchPath kLokiSearchPlain = {"plain", 1, 0, detail::LokiSearchPlain};

LokiSearchPath LokiSearchPathFor(CpuLevel level);

}  // namespace zarvelo
