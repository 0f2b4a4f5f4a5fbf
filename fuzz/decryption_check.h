#pragma once

// What both decryption fuzzers take and hold: the input's layout, the
// format's decryption written directly, and the properties of a result.
// They differ only in where the source and the target live. (The
// encryption round trip takes the same layout.)
//
// Input: byte 0 chooses the cipher (bits 0-2), a stream (bit 3) and the
// threads (bits 5-6); byte 1 the key length (bits 0-5); a long source takes
// bits 4 and 7 of byte 0 and bits 6 and 7 of byte 1 all set, as long
// sources are slow; then the key text, prepared as a run prepares it; with
// a long source three bytes give a run of zeros put into the middle of the
// rest, so that chunk boundaries and parallel parts are crossed; the rest
// is the source. Without `longSources` there are none: each takes a
// second or more under the sanitizers, some thousand short ones' time.

#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/container/block_ciphers.h"
#include "core/container/block_file.h"
#include "core/key/fold_key.h"
#include "core/container/rc4_file.h"
#include "fuzz/fuzz_support.h"

namespace zarvelo::fuzz {

using Bytes = std::vector<std::uint8_t>;

struct DecryptionInput {
    unsigned cipher = 0;
    bool stream = false;
    unsigned threads = 1;
    std::span<const std::uint8_t> key;
    Bytes source;
    // The largest piece a stream or a read delivers at once.
    std::size_t step = 1;
};

inline std::optional<DecryptionInput> ParseDecryptionInput(std::span<const std::uint8_t> data, bool longSources = true)
{
    if (data.size() < 2) return std::nullopt;
    DecryptionInput in;
    in.cipher = data[0] & 7;
    in.stream = data[0] & 8;
    const bool stretch = longSources && (data[0] & 0x90) == 0x90 && (data[1] & 0xC0) == 0xC0;
    in.threads = 1u + (data[0] >> 5 & 3);
    const std::size_t keyLength = data[1] & 63;
    data = data.subspan(2);
    if (data.size() < keyLength) return std::nullopt;
    in.key = data.first(keyLength);
    data = data.subspan(keyLength);

    std::size_t gap = 0;
    if (stretch) {
        if (data.size() < 3) return std::nullopt;
        // Up to a MiB past the first chunk.
        gap = (std::size_t(data[0]) | std::size_t(data[1]) << 8 | std::size_t(data[2]) << 16) % (detail::kChunk + (1u << 20));
        data = data.subspan(3);
    }
    const std::size_t half = data.size() / 2;
    in.source.assign(data.begin(), data.begin() + half);
    in.source.resize(half + gap);
    in.source.insert(in.source.end(), data.begin() + half, data.end());
    // Long sources in pieces of up to a MiB; small ones byte by byte at worst.
    in.step = (1 + data.size() % 4093) * (stretch ? 256 : 1);
    return in;
}

// The key text folded to the cipher's size, as a run prepares it; a run
// refuses an empty text before, so that one stands for the key of zeros.
template <std::size_t N>
std::array<std::uint8_t, N> PrepareKey(std::span<const std::uint8_t> keyText)
{
    std::array<std::uint8_t, N> bytes{};
    if (!keyText.empty()) FoldKey(bytes, {reinterpret_cast<const char*>(keyText.data()), keyText.size()});
    return bytes;
}

// The format read directly: C0 the first chain value, k = m / 8 - 3 data
// blocks, the padded block, the length block whose word 1 holds r.
template <class C>
Bytes ReferenceDecryption(const typename C::KeyMaterial& key, const Bytes& source)
{
    C cipher;
    cipher.SetKey(key, Direction::Decrypt);
    const std::size_t blocks = source.size() / 8;
    Bytes out;
    out.reserve(source.size());
    Block64 chain = LoadBlock(source.data());
    Block64 t{};
    for (std::size_t i = 1; i < blocks; ++i) {
        const Block64 c = LoadBlock(source.data() + 8 * i);
        Block64 p = c;
        cipher.TransformBlock(p);
        p.w[0] ^= chain.w[0];
        p.w[1] ^= chain.w[1];
        chain = c;
        if (i + 2 < blocks) {
            std::uint8_t bytes[8];
            StoreBlock(bytes, p);
            out.insert(out.end(), bytes, bytes + 8);
        } else if (i + 2 == blocks) {
            t = p;
        } else {
            std::uint8_t bytes[8];
            StoreBlock(bytes, t);
            out.insert(out.end(), bytes, bytes + (p.w[1] & 7));
        }
    }
    return out;
}

// What a harness saw of one transform.
struct Outcome {
    TransformResult result;
    Bytes target;
    // Bytes taken from a source of known size; none for a stream.
    std::optional<std::size_t> read;
};

template <class C>
void CheckDecryption(const typename C::KeyMaterial& key, const DecryptionInput& in, bool refused, const Outcome& o)
{
    if (refused) {
        Check(o.result == TransformResult::KeyRefused, "a key of no bytes is refused");
        Check(o.target.empty(), "a refused key writes nothing");
        return;
    }
    if (in.source.size() < 24) {
        Check(o.result == TransformResult::NotAContainer, "fewer than 24 bytes are no container");
        Check(o.target.empty(), "no container writes nothing");
        if (o.read) Check(*o.read == 0, "a short file is refused before it is read");
        return;
    }
    Check(o.result == TransformResult::Done, "24 bytes or more decrypt");
    const std::size_t k = in.source.size() / 8 - 3;
    Check(o.target.size() >= 8 * k && o.target.size() <= 8 * k + 7, "the output has 8k + r bytes");
    Check(o.target == ReferenceDecryption<C>(key, in.source), "the output is the CBC decryption");
    if (o.read) Check(*o.read == in.source.size(), "a file is read to its end");
}

// Runs the input's cipher on the harness and checks the outcome. The
// harness's Run(in, transform) gives `transform` a source, a target and
// the options, and reports what became of them.
template <class Harness>
void FuzzDecryption(Harness& harness, const DecryptionInput& in)
{
    auto block = [&]<class C>(const typename C::KeyMaterial& key, bool refused) {
        const Outcome o = harness.Run(in, [&](const FileRef& source, const FileRef& target, const TransformOptions& options) {
            return DecryptBlockFile<C>(source, target, key, options);
        });
        CheckDecryption<C>(key, in, refused, o);
    };
    switch (in.cipher % 6) {
    case 0: block.template operator()<BlowfishCipher<Direction::Decrypt>>(in.key, in.key.empty()); break;
    case 1: block.template operator()<DesCipher>(PrepareKey<8>(in.key), false); break;
    case 2: block.template operator()<GostCipher>(PrepareKey<32>(in.key), false); break;
    case 3: block.template operator()<IdeaCipher>(PrepareKey<16>(in.key), false); break;
    case 4: block.template operator()<LokiCipher>(PrepareKey<8>(in.key), false); break;
    case 5: {
        // An empty key never reaches RC4: the run refuses it first.
        const std::uint8_t one = 0;
        const std::span<const std::uint8_t> key = in.key.empty() ? std::span(&one, 1) : in.key;
        const Outcome o = harness.Run(in, [&](const FileRef& source, const FileRef& target, const TransformOptions& options) {
            WipedKey<Rc4State> state;
            Rc4SetKey(state.key, key);
            return Rc4CryptFile(state.key, source, target, options);
        });
        Check(o.result == TransformResult::Done, "RC4 takes any source");
        Rc4State reference;
        Rc4SetKey(reference, key);
        Bytes expected(in.source.size());
        Rc4Crypt(reference, in.source.data(), expected.data(), expected.size());
        Check(o.target == expected, "RC4 output is the source XOR the keystream");
        break;
    }
    }
}

}  // namespace zarvelo::fuzz
