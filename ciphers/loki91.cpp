#include "ciphers/loki91.h"

namespace zarvelo {

void LokiSetKey(LokiKey& key, std::span<const std::uint8_t, 8> bytes, Direction direction)
{
    const std::uint32_t kl = LoadLe32(bytes.data());
    const std::uint32_t kr = LoadLe32(bytes.data() + 4);
    for (std::size_t i = 0; i < 16; ++i) {
        const bool left = (i & 2) == 0;
        const std::size_t slot = direction == Direction::Encrypt ? i : 15 - i;
        key.subkeys[slot] = left ? kl : kr;
    }
}

void LokiCryptBlocks(const LokiKey& key, Block64* blocks, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) LokiCryptBlock(key, blocks[i]);
}

}  // namespace zarvelo
