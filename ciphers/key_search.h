#pragma once

// The forms of the ciphers that a key search runs: the same few blocks
// decrypted under many keys, where the decryption paths take many blocks
// under one. Each cipher lists its forms per CPU level, like its batch
// paths, and each is held to the plain form (a loop over the key setup and
// the single-block transform) by the same table test.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ciphers/block64.h"
#include "ciphers/cpu_level.h"

namespace zarvelo {

// out[k * m + b] is blocks[b] decrypted under keys[k]: the block transform
// alone, without chaining. n and m may be 0.
template <class Key>
struct KeySearchPath {
    const char* name;
    void (*decrypt)(const Key* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out);
};

// Key material as the block ciphers take it: the folded key bytes, or the
// key text's bytes for Blowfish.
using DesKeyBytes = std::array<std::uint8_t, 8>;
using GostKeyBytes = std::array<std::uint8_t, 32>;
using IdeaKeyBytes = std::array<std::uint8_t, 16>;
using LokiKeyBytes = std::array<std::uint8_t, 8>;
using KeyText = std::span<const std::uint8_t>;

using DesSearchPath = KeySearchPath<DesKeyBytes>;

// DES's bitsliced form can also test plaintext bits where they lie, with
// no transpose back, and stop a round early when no key in a group passes:
// out[k] has bit 0 set where ((D(block) ^ chain) & strict) == 0 under
// keys[k], and bit 1 where the same holds for `loose`, which must be a part
// of `strict`. With `loose` zero only `strict` is asked (bit 1 is then set
// wherever bit 0 is).
struct DesTestPath {
    const char* name;
    void (*test)(const DesKeyBytes* keys, std::size_t n, Block64 block, Block64 chain, Block64 strict, Block64 loose,
                 std::uint8_t* out);
};
using GostSearchPath = KeySearchPath<GostKeyBytes>;
using IdeaSearchPath = KeySearchPath<IdeaKeyBytes>;
using LokiSearchPath = KeySearchPath<LokiKeyBytes>;
using BlowfishSearchPath = KeySearchPath<KeyText>;

// The form that `level` (lowered to the host's) runs.
DesSearchPath DesSearchPathFor(CpuLevel level);
// The plain form, that the others are held to.
DesSearchPath DesSearchPlain();
DesTestPath DesTestPathFor(CpuLevel level);
DesTestPath DesTestPlain();
GostSearchPath GostSearchPathFor(CpuLevel level);
GostSearchPath GostSearchPlain();
IdeaSearchPath IdeaSearchPathFor(CpuLevel level);
IdeaSearchPath IdeaSearchPlain();
LokiSearchPath LokiSearchPathFor(CpuLevel level);
LokiSearchPath LokiSearchPlain();
BlowfishSearchPath BlowfishSearchPathFor(CpuLevel level);
BlowfishSearchPath BlowfishSearchPlain();

// RC4 has no blocks: out[k * bytes + i] is keystream byte i under keys[k].
struct Rc4SearchPath {
    const char* name;
    void (*keystream)(const KeyText* keys, std::size_t n, std::size_t bytes, std::uint8_t* out);
};

Rc4SearchPath Rc4SearchPathFor(CpuLevel level);
Rc4SearchPath Rc4SearchPlain();

namespace detail {

// Key schedules of candidates do not outlive the call that made them; the
// empty asm keeps the compiler from dropping the store as dead.
inline void WipeSearchState(void* p, std::size_t size)
{
    __builtin_memset(p, 0, size);
    asm volatile("" : : "r"(p) : "memory");
}

}  // namespace detail

}  // namespace zarvelo
