#pragma once

// How each block cipher fills the container's contract: its key material,
// its key setup and its block transform. The key schedules are wiped when a
// run's cipher goes out of scope; a run keeps its cipher in a SecretBox, so
// that the schedule also lies in memory locked against swap and left out of
// core dumps. The schedule is a member, not a pointer to secret memory: the
// indirection cost Blowfish's encryption 4% (one more load per block). The
// block calls are forced inline: GCC otherwise calls them once per block,
// which costs Blowfish a fifth of its encryption speed.

#include <array>
#include <cstdint>
#include <span>

#include "ciphers/blowfish/blowfish.h"
#include "ciphers/blowfish/blowfish.h"
#include "ciphers/des/des.h"
#include "ciphers/des/des.h"
#include "ciphers/gost/gost.h"
#include "ciphers/gost/gost.h"
#include "ciphers/idea/idea.h"
#include "ciphers/idea/idea.h"
#include "ciphers/loki91/loki91.h"
#include "ciphers/loki91/loki91.h"
#include "core/key/secure_wipe.h"

namespace zarvelo {

template <class Key>
struct WipedKey {
    Key key{};
    WipedKey() = default;
    WipedKey(const WipedKey&) = delete;
    WipedKey& operator=(const WipedKey&) = delete;
    ~WipedKey() { SecureWipe(&key, sizeof key); }
};

// Blowfish keeps one set of tables for both directions but has two block
// functions; the direction is a type parameter so that the container's loop
// holds no branch on it.
template <Direction D>
struct BlowfishCipher : WipedKey<BlowfishKey> {
    using KeyMaterial = std::span<const std::uint8_t>;
    static bool RefusesKey(const KeyMaterial& bytes) { return bytes.empty(); }
    void SetKey(const KeyMaterial& bytes, Direction) { BlowfishSetKey(key, bytes); }
    [[gnu::always_inline]] void TransformBlock(Block64& b) const
    {
        if constexpr (D == Direction::Encrypt)
            BlowfishEncryptBlock(key, b.w[0], b.w[1]);
        else
            BlowfishDecryptBlock(key, b.w[0], b.w[1]);
    }
    void TransformBlocks(Block64* blocks, std::size_t n) const
        requires(D == Direction::Decrypt)
    {
        BlowfishDecryptBlocks(key, blocks, n);
    }
    static constexpr const auto& kBatchPaths = kBlowfishDecryptPaths;
};

// The ciphers whose key setup fixes the direction, so that one block
// function serves both. Paths: the forms CryptBlocks chooses from.
template <class Key, std::size_t N, void (*SetKeyFor)(Key&, std::span<const std::uint8_t, N>, Direction),
          void (*CryptBlock)(const Key&, Block64&), void (*CryptBlocks)(const Key&, Block64*, std::size_t),
          const auto& Paths>
struct DirectedCipher : WipedKey<Key> {
    using KeyMaterial = std::array<std::uint8_t, N>;
    void SetKey(const KeyMaterial& bytes, Direction d) { SetKeyFor(this->key, bytes, d); }
    [[gnu::always_inline]] void TransformBlock(Block64& b) const { CryptBlock(this->key, b); }
    void TransformBlocks(Block64* blocks, std::size_t n) const { CryptBlocks(this->key, blocks, n); }
    static constexpr const auto& kBatchPaths = Paths;
};

struct DesCipher : DirectedCipher<DesKey, 8, DesSetKey, DesCryptBlock, DesCryptBlocks, kDesPaths> {
    // Two groups of the widest bitsliced path.
    static constexpr std::size_t kDecryptBatchBlocks = 1024;
};

using GostCipher = DirectedCipher<GostKey, 32, GostSetKey, GostCryptBlock, GostCryptBlocks, kGostPaths>;
using LokiCipher = DirectedCipher<LokiKey, 8, LokiSetKey, LokiCryptBlock, LokiCryptBlocks, kLokiPaths>;

// IDEA's CBC encryption has a form of its own at some levels (IdeaCbcEncrypt).
struct IdeaCipher : DirectedCipher<IdeaKey, 16, IdeaSetKey, IdeaCryptBlock, IdeaCryptBlocks, kIdeaPaths> {
    void EncryptChained(Block64& chain, std::uint8_t* data, std::size_t blocks) const
    {
        IdeaCbcEncrypt(key, chain, data, blocks);
    }
};

}  // namespace zarvelo
