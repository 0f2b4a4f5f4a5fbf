#pragma once

// How each block cipher fills the container's contract: its key material,
// its key setup and its block transform. The key schedules are wiped when a
// run's cipher goes out of scope. The block calls are forced inline: GCC
// otherwise calls them once per block, which costs Blowfish a fifth of its
// encryption speed.

#include <array>
#include <cstdint>
#include <span>

#include "ciphers/blowfish.h"
#include "ciphers/des.h"
#include "ciphers/gost.h"
#include "ciphers/idea.h"
#include "ciphers/loki91.h"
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

struct DesCipher : WipedKey<DesSubkeys> {
    using KeyMaterial = std::array<std::uint8_t, 8>;
    // Two groups of the bitsliced path.
    static constexpr std::size_t kDecryptBatchBlocks = 1024;
    void SetKey(const KeyMaterial& bytes, Direction d)
    {
        DesKey desKey = DesSetKey(bytes);
        DesMakeSubkeys(key, desKey, d);
        SecureWipe(&desKey, sizeof desKey);
    }
    [[gnu::always_inline]] void TransformBlock(Block64& b) const { DesCryptBlock(key, b); }
    void TransformBlocks(Block64* blocks, std::size_t n) const { DesCryptBlocks(key, blocks, n); }
};

struct GostCipher : WipedKey<GostKey> {
    using KeyMaterial = std::array<std::uint8_t, 32>;
    void SetKey(const KeyMaterial& bytes, Direction d) { GostSetKey(key, bytes, d); }
    [[gnu::always_inline]] void TransformBlock(Block64& b) const { GostCryptBlock(key, b); }
    void TransformBlocks(Block64* blocks, std::size_t n) const { GostCryptBlocks(key, blocks, n); }
};

struct IdeaCipher : WipedKey<IdeaKey> {
    using KeyMaterial = std::array<std::uint8_t, 16>;
    void SetKey(const KeyMaterial& bytes, Direction d) { IdeaSetKey(key, bytes, d); }
    [[gnu::always_inline]] void TransformBlock(Block64& b) const { IdeaCryptBlock(key, b); }
    void TransformBlocks(Block64* blocks, std::size_t n) const { IdeaCryptBlocks(key, blocks, n); }
};

struct LokiCipher : WipedKey<LokiKey> {
    using KeyMaterial = std::array<std::uint8_t, 8>;
    void SetKey(const KeyMaterial& bytes, Direction d) { LokiSetKey(key, bytes, d); }
    [[gnu::always_inline]] void TransformBlock(Block64& b) const { LokiCryptBlock(key, b); }
    void TransformBlocks(Block64* blocks, std::size_t n) const { LokiCryptBlocks(key, blocks, n); }
};

}  // namespace zarvelo
