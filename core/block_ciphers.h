#pragma once

// How each block cipher fills the container's contract: its key material,
// its key setup and its block transform. The key schedules are wiped when a
// run's cipher goes out of scope. The block calls are forced inline: GCC
// otherwise calls them once per block, which costs Blowfish a fifth of its
// encryption speed.

#include <array>
#include <cstdint>
#include <span>

#include "ciphers/blowfish/blowfish.h"
#include "ciphers/des/des.h"
#include "ciphers/gost/gost.h"
#include "ciphers/idea/idea.h"
#include "ciphers/loki91/loki91.h"
#include "core/secure_wipe.h"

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
};

// The ciphers whose key setup fixes the direction, so that one block
// function serves both.
template <class Key, std::size_t N, void (*SetKeyFor)(Key&, std::span<const std::uint8_t, N>, Direction),
          void (*CryptBlock)(const Key&, Block64&), void (*CryptBlocks)(const Key&, Block64*, std::size_t)>
struct DirectedCipher : WipedKey<Key> {
    using KeyMaterial = std::array<std::uint8_t, N>;
    void SetKey(const KeyMaterial& bytes, Direction d) { SetKeyFor(this->key, bytes, d); }
    [[gnu::always_inline]] void TransformBlock(Block64& b) const { CryptBlock(this->key, b); }
    void TransformBlocks(Block64* blocks, std::size_t n) const { CryptBlocks(this->key, blocks, n); }
};

struct DesCipher : DirectedCipher<DesKey, 8, DesSetKey, DesCryptBlock, DesCryptBlocks> {
    // Two groups of the bitsliced path.
    static constexpr std::size_t kDecryptBatchBlocks = 1024;
};

// Types of their own rather than aliases: the container's functions then
// carry the cipher's name and not its block function's, which the fuzzers'
// coverage list leaves out by name.
struct GostCipher : DirectedCipher<GostKey, 32, GostSetKey, GostCryptBlock, GostCryptBlocks> {};
struct IdeaCipher : DirectedCipher<IdeaKey, 16, IdeaSetKey, IdeaCryptBlock, IdeaCryptBlocks> {};
struct LokiCipher : DirectedCipher<LokiKey, 8, LokiSetKey, LokiCryptBlock, LokiCryptBlocks> {};

}  // namespace zarvelo
