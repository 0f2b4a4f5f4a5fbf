#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "ciphers/block64.h"
#include "ciphers/cpu_level.h"
#include "ciphers/key_search.h"

namespace zarvelo {

// S-box set of the test example of GOST R 34.11-94, K1 (least significant
// nibble) first. Check: K1[0] = 4, K4[15] = 3, K8[1] = 15.
inline constexpr std::array<std::array<std::uint8_t, 16>, 8> GostSBox = {{
    {4, 10, 9, 2, 13, 8, 0, 14, 6, 11, 1, 12, 7, 15, 5, 3},
    {14, 11, 4, 12, 6, 13, 15, 10, 2, 3, 8, 1, 0, 7, 5, 9},
    {5, 8, 1, 13, 10, 3, 4, 2, 14, 15, 12, 7, 6, 0, 9, 11},
    {7, 13, 10, 1, 0, 8, 9, 15, 14, 4, 6, 12, 11, 2, 5, 3},
    {6, 12, 7, 1, 5, 15, 13, 8, 4, 10, 9, 14, 0, 3, 11, 2},
    {4, 11, 10, 0, 7, 2, 1, 13, 3, 6, 8, 5, 9, 12, 15, 14},
    {13, 11, 4, 1, 3, 15, 5, 9, 0, 10, 14, 7, 6, 8, 2, 12},
    {1, 15, 13, 0, 5, 7, 10, 4, 9, 2, 3, 14, 6, 11, 8, 12},
}};

// Key word of each encryption step, from GOST 28147-89: X0 to X7 three times,
// then X7 down to X0. Check: [0] = 0, [23] = 7, [24] = 7, [31] = 0.
inline constexpr std::array<std::uint8_t, 32> GostKeyOrder = {
    0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7,
    0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0,
};

// The 32 step subkeys of one direction. The direction is fixed when the
// schedule is made, so one GostCryptBlock serves both.
struct GostKey {
    std::array<std::uint32_t, 32> schedule;
};

// Key word Xj is key bytes 4j to 4j+3, little-endian; Encrypt takes the words
// in GostKeyOrder, Decrypt in the reverse order.
void GostSetKey(GostKey& key, std::span<const std::uint8_t, 32> bytes, Direction direction);

// Nibble k of x (bits 4k to 4k+3) through row K(k+1) of GostSBox.
constexpr std::uint32_t GostSubstitute(std::uint32_t x)
{
    std::uint32_t y = 0;
    for (unsigned k = 0; k < 8; ++k) y |= std::uint32_t(GostSBox[k][(x >> (4 * k)) & 15]) << (4 * k);
    return y;
}

// Built from GostSBox: entry [j][b] is byte b, standing in byte j of a word,
// through that byte's two S-box rows, rotated left by 11 and multiplied by 8;
// the four entries of a word's bytes XORed are its round function times 8.
// Check: [0][0] = 0x00390000, [1][0] = 0x1D400000, [3][255] = 0x00003300.
alignas(64) inline constexpr std::array<std::array<std::uint64_t, 256>, 4> kGostStepTables = [] {
    std::array<std::array<std::uint64_t, 256>, 4> t{};
    for (unsigned j = 0; j < 4; ++j) {
        for (std::uint32_t b = 0; b < 256; ++b) {
            const std::uint32_t bits = GostSubstitute(b << (8 * j)) & (0xFFu << (8 * j));
            t[j][b] = std::uint64_t(std::rotl(bits, 11)) << 3;
        }
    }
    return t;
}();

namespace detail {

// The table entry at a byte offset, which must be a multiple of 8.
inline std::uint64_t GostStepEntry(const std::array<std::uint64_t, 256>& table, std::uint64_t offset)
{
    std::uint64_t entry;
    std::memcpy(&entry, reinterpret_cast<const unsigned char*>(table.data()) + offset, sizeof entry);
    return entry;
}

// One step on halves held times 8 in 64-bit words: returns b8 XOR 8 f(a + subkey).
// Held so, each byte of the sum masked in place is already the byte offset of
// its entry, and the loads need no scaled index: CBC encryption ran 13% faster.
inline std::uint64_t GostStep(std::uint64_t a8, std::uint64_t b8, std::uint32_t subkey)
{
    // A carry out of the 32-bit sum lands in bit 35, which no mask keeps.
    const std::uint64_t sum8 = a8 + (std::uint64_t(subkey) << 3);
    return b8 ^ GostStepEntry(kGostStepTables[0], sum8 & 0x7F8) ^
           GostStepEntry(kGostStepTables[1], (sum8 >> 8) & 0x7F8) ^
           GostStepEntry(kGostStepTables[2], (sum8 >> 16) & 0x7F8) ^
           GostStepEntry(kGostStepTables[3], (sum8 >> 24) & 0x7F8);
}

}  // namespace detail

// The 32 steps over key's schedule: the Encrypt schedule encrypts, the Decrypt
// schedule decrypts. Word 1 of the block is the register N1 and word 0 is N2,
// on input and on output; stored files depend on this mapping.
inline void GostCryptBlock(const GostKey& key, Block64& block)
{
    std::uint64_t a = std::uint64_t(block.w[1]) << 3;
    std::uint64_t b = std::uint64_t(block.w[0]) << 3;
    // Two steps per pass need no swap of the halves; after the last one a holds
    // its result, which goes to N2 as the standard's final step has it. Fully
    // unrolled, CBC encryption ran 8% faster.
#pragma GCC unroll 16
    for (std::size_t i = 0; i < 32; i += 2) {
        b = detail::GostStep(a, b, key.schedule[i]);
        a = detail::GostStep(b, a, key.schedule[i + 1]);
    }
    block.w[0] = std::uint32_t(a >> 3);
    block.w[1] = std::uint32_t(b >> 3);
}

// Transforms count independent blocks in place, each exactly as GostCryptBlock
// does; count may be 0. The path of ActiveCpuLevel().
void GostCryptBlocks(const GostKey& key, Block64* blocks, std::size_t count);

using GostPath = BlockPath<GostKey, Block64>;

namespace detail {
void GostCryptBlocksPortable(const GostKey& key, Block64* blocks, std::size_t count);
#if defined(__wasm_simd128__)
void GostCryptBlocksWasm(const GostKey& key, Block64* blocks, std::size_t count);
#endif
#if defined(__x86_64__)
void GostCryptBlocksAvx2(const GostKey& key, Block64* blocks, std::size_t count);
void GostCryptBlocksAvx512(const GostKey& key, Block64* blocks, std::size_t count);
#endif
}  // namespace detail

// The forms of GostCryptBlocks, widest first: 96 blocks through vpermb with
// AVX-512 VBMI (gost_avx512.cpp), 16 through vpshufb with AVX2
// (gost_avx2.cpp, its tails to the last), in the page's build 8 through
// WebAssembly's swizzle (gost_wasm.cpp), six interleaved in C++.
inline constexpr GostPath kGostPaths[] = {
#if defined(__x86_64__)
    {"avx512 vbmi, 96 blocks", 96, kCpuAvx512Set, detail::GostCryptBlocksAvx512},
    {"avx2 vpshufb, 16 blocks", 16, kCpuAvx2Set, detail::GostCryptBlocksAvx2},
#endif
#if defined(__wasm_simd128__)
    {"wasm simd128 swizzle, 8 blocks", 8, kCpuWasmSimd128, detail::GostCryptBlocksWasm},
#endif
    {"scalar, 6 blocks", 6, 0, detail::GostCryptBlocksPortable},
};
static_assert(EndsInPlainForm(kGostPaths));

// The form that `level` (lowered to the host's) runs.
GostPath GostPathFor(CpuLevel level);

// The key search's forms: the same blocks decrypted under many keys.
using GostSearchPath = KeySearchPath<GostKeyBytes>;

namespace detail {
void GostSearchPlain(const GostKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out);
void GostSearchPortable(const GostKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out);
#if defined(__x86_64__)
void GostSearchAvx2(const GostKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out);
#endif
}  // namespace detail

// Sixteen keys through vpshufb with AVX2 (gost_avx2.cpp, its tails to the
// next), six interleaved in C++; the plain form is the key setup and
// GostCryptBlock, key by key.
inline constexpr GostSearchPath kGostSearchPaths[] = {
#if defined(__x86_64__)
    {"avx2 vpshufb, 16 keys", 16, kCpuAvx2Set, detail::GostSearchAvx2},
#endif
    {"scalar, 6 keys", 6, 0, detail::GostSearchPortable},
};
static_assert(EndsInPlainForm(kGostSearchPaths));
inline constexpr GostSearchPath kGostSearchPlain = {"plain", 1, 0, detail::GostSearchPlain};

GostSearchPath GostSearchPathFor(CpuLevel level);

}  // namespace zarvelo
