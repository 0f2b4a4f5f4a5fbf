#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "ciphers/cpu_level.h"
#include "ciphers/key_search.h"

namespace zarvelo {

// RC4 as published: no keystream bytes dropped, no nonce mixed in. S holds
// the permutation of 0 to 255 in 32-bit cells: byte cells were slower in C++
// (partial-register moves) and in the assembly loop (490 against 920 MB/s).
// i and j stay below 256; the assembly loop addresses S through them as
// they stand, and relies on this layout.
struct Rc4State {
    std::array<std::uint32_t, 256> s;
    std::uint32_t i;
    std::uint32_t j;
};

// The key scheduling; the key repeats cyclically over 256 positions, so only
// its first 256 bytes take part. The key must not be empty.
void Rc4SetKey(Rc4State& state, std::span<const std::uint8_t> key);

// XORs `size` bytes with the keystream, advancing it; in and out may be the same.
// The path of ActiveCpuLevel(): on x86-64 from Sse2 on an assembly loop
// (rc4_x86_64.S), otherwise Rc4CryptPortable.
void Rc4Crypt(Rc4State& state, const std::uint8_t* in, std::uint8_t* out, std::size_t size);

struct Rc4Path {
    const char* name;
    CpuFeatures needs;
    void (*crypt)(Rc4State& state, const std::uint8_t* in, std::uint8_t* out, std::size_t size);
};

// The loop that `level` (lowered to the host's) runs.
Rc4Path Rc4PathFor(CpuLevel level);

// The same transform in C++: the path on other hosts, and the reference the
// assembly loop is tested against.
inline void Rc4CryptPortable(Rc4State& state, const std::uint8_t* in, std::uint8_t* out, std::size_t size)
{
    std::uint32_t i = state.i, j = state.j;
    std::uint32_t* s = state.s.data();
    auto next = [&]() -> std::uint64_t {
        i = (i + 1) & 255;
        const std::uint32_t si = s[i];
        j = (j + si) & 255;
        const std::uint32_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        return s[(si + sj) & 255];
    };
    // Eight keystream bytes gathered into one word per XOR and store: twice
    // the speed of a byte at a time.
    std::size_t k = 0;
    for (; k + 8 <= size; k += 8) {
        std::uint64_t ks = 0;
#pragma GCC unroll 8
        for (int b = 0; b < 8; ++b)
            ks |= next() << (std::endian::native == std::endian::little ? 8 * b : 56 - 8 * b);
        std::uint64_t x;
        std::memcpy(&x, in + k, 8);
        x ^= ks;
        std::memcpy(out + k, &x, 8);
    }
    for (; k < size; ++k) out[k] = in[k] ^ static_cast<std::uint8_t>(next());
    state.i = i;
    state.j = j;
}

// The key search's form: out[k * bytes + i] is keystream byte i under
// keys[k]; RC4 has no blocks, and its key schedule is the cost.
struct Rc4SearchPath {
    const char* name;
    std::size_t group;
    CpuFeatures needs;
    void (*keystream)(const KeyText* keys, std::size_t n, std::size_t bytes, std::uint8_t* out);
};

namespace detail {
void Rc4KeystreamPlain(const KeyText* keys, std::size_t n, std::size_t bytes, std::uint8_t* out);
void Rc4KeystreamPortable(const KeyText* keys, std::size_t n, std::size_t bytes, std::uint8_t* out);
}  // namespace detail

// Four key schedules interleaved in C++; the plain form is Rc4SetKey and
// Rc4CryptPortable, key by key.
inline constexpr Rc4SearchPath kRc4SearchPaths[] = {
    {"scalar, 4 key schedules", 4, 0, detail::Rc4KeystreamPortable},
};
static_assert(EndsInPlainForm(kRc4SearchPaths));
inline constexpr Rc4SearchPath kRc4SearchPlain = {"plain", 1, 0, detail::Rc4KeystreamPlain};

Rc4SearchPath Rc4SearchPathFor(CpuLevel level);

}  // namespace zarvelo
