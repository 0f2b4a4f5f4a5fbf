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

void LokiSearchPlain(const LokiKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    SearchKeyByKey<LokiKey>(
        keys, n, blocks, m, out,
        [](LokiKey& key, const LokiKeyBytes& bytes) { LokiSetKey(key, bytes, Direction::Decrypt); },
        [](const LokiKey& key, Block64& block) { LokiCryptBlock(key, block); });
}

void LokiSearchPortable(const LokiKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    DecryptInFoursOfKeys<ShiftWindows>(keys, n, blocks, m, out);
}

}  // namespace detail

LokiSearchPath LokiSearchPathFor(CpuLevel level) { return PathAtLevel(level, kLokiSearchPaths); }

LokiPath LokiPathFor(CpuLevel level)
{
    return PathAtLevel(level, kLokiPaths);
}

void LokiCryptBlocks(const LokiKey& key, Block64* blocks, std::size_t count)
{
    ActivePath<LokiPathFor>().crypt(key, blocks, count);
}

}  // namespace zarvelo
