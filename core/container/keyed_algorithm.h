#pragma once

// Each algorithm's cipher with the key text prepared as it takes it: folded
// to 8, 16 or 32 bytes, or the bytes as they are (Blowfish, RC4). One place
// holds this mapping for the run and for telling a file's algorithm.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "ciphers/block64.h"
#include "ciphers/rc4/rc4.h"
#include "ciphers/rc4/rc4.h"
#include "core/container/algorithm.h"
#include "core/container/block_ciphers.h"
#include "core/key/fold_key.h"
#include "core/key/secret_memory.h"
#include "core/key/secure_wipe.h"

namespace zarvelo {

// The key text folded, in secret memory.
template <std::size_t N>
struct FoldedKey {
    SecretBox<std::array<std::uint8_t, N>> box;
    std::array<std::uint8_t, N>& bytes = *box;
    explicit FoldedKey(std::string_view keyText) { FoldKey(bytes, keyText); }
    ~FoldedKey() { SecureWipe(bytes.data(), N); }
    FoldedKey(const FoldedKey&) = delete;
    FoldedKey& operator=(const FoldedKey&) = delete;
};

inline std::span<const std::uint8_t> KeyTextBytes(std::string_view keyText)
{
    return {reinterpret_cast<const std::uint8_t*>(keyText.data()), keyText.size()};
}

// For a block cipher calls block(std::type_identity<EncryptCipher>,
// std::type_identity<DecryptCipher>, key material); for RC4 calls
// rc4(state) with the state keyed. The key material and the state are wiped
// when the call returns. The key text must not be empty, except for
// Blowfish, whose cipher refuses it.
template <class Result, class Block, class Stream>
Result WithKeyedAlgorithm(Algorithm algorithm, std::string_view keyText, Block&& block, Stream&& rc4)
{
    switch (algorithm) {
    case Algorithm::IDEA:
        return block(std::type_identity<IdeaCipher>{}, std::type_identity<IdeaCipher>{}, FoldedKey<16>(keyText).bytes);
    case Algorithm::Loki91:
        return block(std::type_identity<LokiCipher>{}, std::type_identity<LokiCipher>{}, FoldedKey<8>(keyText).bytes);
    case Algorithm::GOST:
        return block(std::type_identity<GostCipher>{}, std::type_identity<GostCipher>{}, FoldedKey<32>(keyText).bytes);
    case Algorithm::Blowfish:
        return block(std::type_identity<BlowfishCipher<Direction::Encrypt>>{},
                     std::type_identity<BlowfishCipher<Direction::Decrypt>>{}, KeyTextBytes(keyText));
    case Algorithm::DES:
        return block(std::type_identity<DesCipher>{}, std::type_identity<DesCipher>{}, FoldedKey<8>(keyText).bytes);
    case Algorithm::RC4: {
        const SecretBox<WipedKey<Rc4State>> state;
        Rc4SetKey(state->key, KeyTextBytes(keyText));
        return rc4(state->key);
    }
    }
    return Result{};
}

}  // namespace zarvelo
