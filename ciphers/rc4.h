#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zarvelo {

// RC4 as published: no keystream bytes dropped, no nonce mixed in.
struct Rc4State {
    std::array<std::uint8_t, 256> s;
    std::uint8_t i;
    std::uint8_t j;
};

// The key scheduling; the key repeats cyclically over 256 positions, so only
// its first 256 bytes take part. The key must not be empty.
void Rc4SetKey(Rc4State& state, std::span<const std::uint8_t> key);

// XORs `size` bytes with the keystream, advancing it; in and out may be the same.
inline void Rc4Crypt(Rc4State& state, const std::uint8_t* in, std::uint8_t* out, std::size_t size)
{
    // Local copies of the indices let the compiler keep them in registers.
    std::uint8_t i = state.i, j = state.j;
    std::uint8_t* s = state.s.data();
    for (std::size_t k = 0; k < size; ++k) {
        i = std::uint8_t(i + 1);
        const std::uint8_t si = s[i];
        j = std::uint8_t(j + si);
        const std::uint8_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        out[k] = in[k] ^ s[std::uint8_t(si + sj)];
    }
    state.i = i;
    state.j = j;
}

}  // namespace zarvelo
