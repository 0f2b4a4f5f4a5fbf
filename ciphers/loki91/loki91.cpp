#include "ciphers/loki91/loki91.h"

#include "ciphers/loki91/loki91_lanes.h"

namespace zarvelo {

void LokiSetKey(LokiKey& key, std::span<const std::uint8_t, 8> bytes, Direction direction)
{
    const std::uint32_t kl = LoadLe32(bytes.data());
    const std::uint32_t kr = LoadLe32(bytes.data() + 4);
    for (std::size_t i = 0; i < 16; ++i) {
        const std::size_t round = direction == Direction::Encrypt ? i : 15 - i;
        key.subkeys[round] = (i & 2) == 0 ? kl : kr;
    }
}

namespace {

struct ShiftWindows {
    static std::uint32_t F(std::uint32_t x) { return LokiF(x); }
};

}  // namespace

namespace detail {

void LokiCryptBlocksPortable(const LokiKey& key, Block64* blocks, std::size_t count)
{
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) CryptFour<ShiftWindows>(key, blocks + i);
    for (; i < count; ++i) LokiCryptBlock(key, blocks[i]);
}

}  // namespace detail

LokiPath LokiPathFor(CpuLevel level)
{
#if defined(__x86_64__)
    // GFNI is no part of the avx512 level: a host without it takes the rows below.
    if (UsableCpuLevel(level) >= CpuLevel::Avx512 && HostHasAvx512Gfni())
        return {"avx512 vbmi gfni byte-sliced, 128 blocks", detail::LokiCryptBlocksAvx512};
#endif
    return PathAtLevel<LokiPath>(level, {
#if defined(__x86_64__) || defined(__i386__)
        {CpuLevel::Avx2, {"bmi1 bextr, 4 blocks", detail::LokiCryptBlocksBmi}},
#endif
        {CpuLevel::Portable, {"scalar, 4 blocks", detail::LokiCryptBlocksPortable}},
    });
}

void LokiCryptBlocks(const LokiKey& key, Block64* blocks, std::size_t count)
{
    ActivePath<LokiPathFor>().crypt(key, blocks, count);
}

}  // namespace zarvelo
