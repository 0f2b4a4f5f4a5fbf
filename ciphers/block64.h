#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace zarvelo {

enum class Direction { Encrypt, Decrypt };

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

inline std::uint32_t Rotl32(std::uint32_t x, unsigned n) { return (x << (n & 31)) | (x >> ((32 - n) & 31)); }

inline std::uint32_t Rotr32(std::uint32_t x, unsigned n) { return (x >> (n & 31)) | (x << ((32 - n) & 31)); }

}  // namespace zarvelo
