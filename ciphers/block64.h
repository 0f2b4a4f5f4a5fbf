#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/direction.h"

namespace zarvelo {

// One 8-byte cipher block as two 32-bit words. Stored files read each word
// little-endian (byte 0 least significant), whatever the host's byte order.
struct Block64 {
    std::uint32_t w[2];
};

inline std::uint32_t LoadLe32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

inline void StoreLe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

// On little-endian hosts the words are the bytes as they stand; GCC does not
// see that through the shifts and spends some thirty instructions per block.
inline Block64 LoadBlock(const std::uint8_t* p)
{
    Block64 b;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(b.w, p, 8);
    } else {
        b = {{LoadLe32(p), LoadLe32(p + 4)}};
    }
    return b;
}

inline void StoreBlock(std::uint8_t* p, const Block64& b)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, b.w, 8);
    } else {
        StoreLe32(p, b.w[0]);
        StoreLe32(p + 4, b.w[1]);
    }
}

// The end of a form that runs groups of N blocks: the last `count` (fewer
// than N) go through `group` padded to N in a local copy when there are at
// least `shortest` of them, else through `rest`, a form without groups.
template <std::size_t N, class Group, class Rest>
[[gnu::always_inline]] inline void PadOrHandOn(Block64* blocks, std::size_t count, std::size_t shortest, Group&& group,
                                               Rest&& rest)
{
    if (count >= shortest) {
        alignas(64) Block64 tail[N] = {};
        std::memcpy(tail, blocks, count * sizeof(Block64));
        group(tail);
        std::memcpy(blocks, tail, count * sizeof(Block64));
    } else {
        rest(blocks, count);
    }
}

// CBC encryption in place of `blocks` blocks of file bytes at data: each
// XORed with the one before (chain before the first), then transformed;
// chain ends as the last.
template <class Transform>
[[gnu::always_inline]] inline void CbcEncryptBlocks(Block64& chain, std::uint8_t* data, std::size_t blocks,
                                                    Transform&& transform)
{
    Block64 c = chain;
    for (std::size_t k = 0; k < blocks; ++k, data += 8) {
        const Block64 p = LoadBlock(data);
        c.w[0] ^= p.w[0];
        c.w[1] ^= p.w[1];
        transform(c);
        StoreBlock(data, c);
    }
    chain = c;
}

inline std::uint32_t Rotl32(std::uint32_t x, unsigned n) { return (x << (n & 31)) | (x >> ((32 - n) & 31)); }

inline std::uint32_t Rotr32(std::uint32_t x, unsigned n) { return (x >> (n & 31)) | (x << ((32 - n) & 31)); }

}  // namespace zarvelo
