#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ciphers/block64.h"

namespace zarvelo {

// Published IDEA's order of deriving the decryption subkeys: entry i names the
// encryption subkey that decryption subkey i comes from; the middle additive
// pair of rounds 1 to 7 is swapped. Check: [0] = 48, [7] = 44, [51] = 3.
inline constexpr std::array<std::uint8_t, 52> IdeaDecryptOrder = {
    48, 49, 50, 51, 46, 47,  //
    42, 44, 43, 45, 40, 41,  //
    36, 38, 37, 39, 34, 35,  //
    30, 32, 31, 33, 28, 29,  //
    24, 26, 25, 27, 22, 23,  //
    18, 20, 19, 21, 16, 17,  //
    12, 14, 13, 15, 10, 11,  //
    6,  8,  7,  9,  4,  5,   //
    0,  1,  2,  3,
};

// The subkeys of one direction: 6 per round, then 4 for the output
// transformation. Encryption and decryption differ only in these.
struct IdeaKey {
    std::array<std::uint16_t, 52> subkeys;
};

// Multiplication modulo 65537, the word 0 standing for 65536. Since 65536 is
// -1 modulo 65537, a 32-bit product hi * 65536 + lo reduces to lo - hi without
// a division; a product is 0 only when a factor stands for 65536.
inline std::uint16_t IdeaMul(std::uint16_t a, std::uint16_t b)
{
    const std::uint32_t p = std::uint32_t(a) * b;
    if (p == 0)
        return std::uint16_t(1 - a - b);
    const std::uint32_t lo = p & 0xFFFF;
    const std::uint32_t hi = p >> 16;
    return std::uint16_t(lo - hi + (lo < hi));
}

// Multiplicative inverse modulo 65537; 0 (65536) and 1 are their own.
std::uint16_t IdeaInverse(std::uint16_t x);

// One step of the key expansion on its eight working words: the 128-bit value
// t0..t7 (t0 most significant) rotated left by 25 bits, then the words stored
// in reverse order. The reversal is what sets these files apart from
// published IDEA; stored files depend on it.
void IdeaRotateKey(std::array<std::uint16_t, 8>& t);

// The 52 encryption subkeys of a 16-byte key, whose words are read
// little-endian: subkeys 0 to 7 are the key words.
void IdeaExpandKey(IdeaKey& key, std::span<const std::uint8_t, 16> bytes);

// Turns encryption subkeys into the decryption subkeys of published IDEA
// (inverses and negations through IdeaDecryptOrder).
void IdeaInvertKey(IdeaKey& key);

// The key setup of one direction; IdeaCryptBlock then encrypts or decrypts.
void IdeaSetKey(IdeaKey& key, std::span<const std::uint8_t, 16> bytes, Direction direction);

// Transforms one block in place with the subkeys of the last IdeaSetKey. The
// words X1 to X4 are file bytes 0-1 to 6-7 read little-endian, that is the low
// and high halves of w[0], then of w[1].
inline void IdeaCryptBlock(const IdeaKey& key, Block64& block)
{
    const std::uint16_t* z = key.subkeys.data();
    std::uint16_t x1 = std::uint16_t(block.w[0]);
    std::uint16_t x2 = std::uint16_t(block.w[0] >> 16);
    std::uint16_t x3 = std::uint16_t(block.w[1]);
    std::uint16_t x4 = std::uint16_t(block.w[1] >> 16);
    for (int round = 0; round < 8; ++round, z += 6) {
        const std::uint16_t a = IdeaMul(x1, z[0]);
        const std::uint16_t b = std::uint16_t(x2 + z[1]);
        const std::uint16_t c = std::uint16_t(x3 + z[2]);
        const std::uint16_t d = IdeaMul(x4, z[3]);
        const std::uint16_t e = IdeaMul(a ^ c, z[4]);
        const std::uint16_t f = IdeaMul(std::uint16_t((b ^ d) + e), z[5]);
        const std::uint16_t g = std::uint16_t(e + f);
        x1 = a ^ f;
        x2 = c ^ f;
        x3 = b ^ g;
        x4 = d ^ g;
    }
    // The output transformation undoes the last round's swap of the middle words.
    const std::uint16_t y1 = IdeaMul(x1, z[0]);
    const std::uint16_t y2 = std::uint16_t(x3 + z[1]);
    const std::uint16_t y3 = std::uint16_t(x2 + z[2]);
    const std::uint16_t y4 = IdeaMul(x4, z[3]);
    block.w[0] = std::uint32_t(y1) | std::uint32_t(y2) << 16;
    block.w[1] = std::uint32_t(y3) | std::uint32_t(y4) << 16;
}

// Transforms `count` independent blocks in place, each exactly as
// IdeaCryptBlock would (CBC decryption). Uses 16 blocks per AVX2 step where
// the processor has AVX2, otherwise the 8-lane SSE2 form.
void IdeaCryptBlocks(const IdeaKey& key, Block64* blocks, std::size_t count);

// The forms that IdeaCryptBlocks chooses from, each callable alone so that
// every one is tested on a machine that has them all.
void IdeaCryptBlocksScalar(const IdeaKey& key, Block64* blocks, std::size_t count);
#if defined(__x86_64__)
void IdeaCryptBlocksSse2(const IdeaKey& key, Block64* blocks, std::size_t count);
// Only where __builtin_cpu_supports("avx2") holds.
void IdeaCryptBlocksAvx2(const IdeaKey& key, Block64* blocks, std::size_t count);
#endif

}  // namespace zarvelo
