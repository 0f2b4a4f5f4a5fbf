#pragma once

// The forms of the ciphers that a key search runs: the same few blocks
// decrypted under many keys, where the decryption paths take many blocks
// under one. Each cipher lists its forms in its header, as it lists its
// batch paths, with a plain form (a loop over the key setup and the
// single-block transform) that the table test holds the others to.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ciphers/block64.h"
#include "ciphers/cpu_level.h"

namespace zarvelo {

// out[k * m + b] is blocks[b] decrypted under keys[k]: the block transform
// alone, without chaining. n and m may be 0. `group` keys go at once.
template <class Key>
struct KeySearchPath {
    const char* name;
    std::size_t group;
    CpuFeatures needs;
    void (*decrypt)(const Key* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out);
};

// The test of one block's plaintext bits under many keys: bit 0 of out[k]
// where the block decrypted under keys[k] and XORed with `chain` has none
// of the bits of `strict` set, bit 1 where the same holds for `loose`,
// which must be a part of `strict`. With `loose` zero only `strict` is
// asked (bit 1 is then set wherever bit 0 is). n may be 0.
template <class Key>
struct KeyTestPath {
    const char* name;
    std::size_t group;
    CpuFeatures needs;
    void (*test)(const Key* keys, std::size_t n, Block64 block, Block64 chain, Block64 strict, Block64 loose,
                 std::uint8_t* out);
};

// Key material as the block ciphers take it: the folded key bytes, or the
// key text's bytes for Blowfish and RC4.
using DesKeyBytes = std::array<std::uint8_t, 8>;
using GostKeyBytes = std::array<std::uint8_t, 32>;
using IdeaKeyBytes = std::array<std::uint8_t, 16>;
using LokiKeyBytes = std::array<std::uint8_t, 8>;
using KeyText = std::span<const std::uint8_t>;

namespace detail {

// Key schedules of candidates do not outlive the call that made them; the
// empty asm keeps the compiler from dropping the store as dead.
inline void WipeSearchState(void* p, std::size_t size)
{
    __builtin_memset(p, 0, size);
    asm volatile("" : : "r"(p) : "memory");
}

// The plain form: each key's schedule made and run over the blocks in
// turn, the reference every other form is held to.
template <class Schedule, class Key, class SetKey, class DecryptBlock>
inline void SearchKeyByKey(const Key* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out,
                           SetKey setKey, DecryptBlock decryptBlock)
{
    Schedule schedule;
    for (std::size_t k = 0; k < n; ++k) {
        setKey(schedule, keys[k]);
        for (std::size_t b = 0; b < m; ++b) {
            out[k * m + b] = blocks[b];
            decryptBlock(schedule, out[k * m + b]);
        }
    }
    WipeSearchState(&schedule, sizeof schedule);
}

// Whole groups of `Group` keys through `group`, a shorter tail padded with
// zero keys in a copy, its blocks through a scratch buffer.
template <std::size_t Group, class Key, class Fn>
inline void SearchInGroups(const Key* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out, Fn group)
{
    std::size_t k = 0;
    for (; k + Group <= n; k += Group) group(keys + k, blocks, m, out + k * m);
    if (k == n) return;
    Key tail[Group] = {};
    for (std::size_t i = k; i < n; ++i) tail[i - k] = keys[i];
    constexpr std::size_t kMaxBlocks = 16;
    for (std::size_t b0 = 0; b0 < m; b0 += kMaxBlocks) {
        const std::size_t mb = m - b0 < kMaxBlocks ? m - b0 : kMaxBlocks;
        Block64 scratch[Group * kMaxBlocks];
        group(tail, blocks + b0, mb, scratch);
        for (std::size_t i = k; i < n; ++i)
            for (std::size_t b = 0; b < mb; ++b) out[i * m + b0 + b] = scratch[(i - k) * mb + b];
        WipeSearchState(scratch, sizeof scratch);
    }
    WipeSearchState(tail, sizeof tail);
}

}  // namespace detail

}  // namespace zarvelo
