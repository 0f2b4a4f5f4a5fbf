#pragma once

// What the vector forms of IDEA (idea_sse2.cpp, idea_avx2.cpp,
// idea_avx512.cpp) share: the round over groups of registers, one 16-bit
// lane per word. Each form file supplies its width's multiplication and
// grouping (Mul, Group, Ungroup) beside the operations of x86_simd.h.

#include <cstring>

#include "ciphers/idea/idea.h"
#include "ciphers/x86_simd.h"

#if defined(ZARVELO_SSE2_FORMS)

namespace zarvelo::detail {

// With AVX2 and AVX-512 Group() and Ungroup() are a byte shuffle in each lane.
// Like every function without target attribute between the wrapper and an
// operation, they are forced inline, or the operation stays a call.
template <class Ops>
struct IdeaShuffled : Ops {
    using typename Ops::Vec;
    [[gnu::always_inline]] static void Group(Vec& r, const Vec& v)
    {
        Ops::ShuffleLanes(r, v, _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
    }
    [[gnu::always_inline]] static void Ungroup(Vec& r, const Vec& v)
    {
        Ops::ShuffleLanes(r, v, _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15));
    }
};

// The dword transpose of four registers within each 128-bit lane: from the
// grouped blocks to one register per word X1 to X4 and, being its own
// inverse, back (block order inside the registers does not matter, as long
// as the way back mirrors it).
template <class Ops>
[[gnu::always_inline]] inline void TransposeWords(typename Ops::Vec (&r)[4])
{
    typename Ops::Vec t0, t1, t2, t3;
    Ops::UnpackLo32(t0, r[0], r[1]);
    Ops::UnpackHi32(t1, r[0], r[1]);
    Ops::UnpackLo32(t2, r[2], r[3]);
    Ops::UnpackHi32(t3, r[2], r[3]);
    Ops::UnpackLo64(r[0], t0, t2);
    Ops::UnpackHi64(r[1], t0, t2);
    Ops::UnpackLo64(r[2], t1, t3);
    Ops::UnpackHi64(r[3], t1, t3);
}

// A subkey broadcast for the multiplications, which take 1 - k beside k.
template <class Ops>
struct Factor {
    typename Ops::Vec k, oneMinusK;
    [[gnu::always_inline]] explicit Factor(std::uint16_t z)
    {
        Ops::Broadcast16(k, z);
        Ops::Broadcast16(oneMinusK, std::uint16_t(1 - z));
    }
};

// G groups of four registers of blocks, the round written as IdeaCryptBlock
// has it. One group's round is a chain of three multiplications; with
// AVX-512 a second group fills their latency.
template <class Ops, int G>
[[gnu::always_inline]] inline void CryptGroups(const IdeaKey& key, Block64* blocks)
{
    using Vec = typename Ops::Vec;
    constexpr std::size_t kPerRegister = sizeof(Vec) / sizeof(Block64);
    Vec x[G][4];
    for (int g = 0; g < G; ++g) {
        for (int i = 0; i < 4; ++i) {
            Ops::Load(x[g][i], blocks + kPerRegister * (4 * g + i));
            Ops::Group(x[g][i], x[g][i]);
        }
        TransposeWords<Ops>(x[g]);
    }
    const std::uint16_t* z = key.subkeys.data();
    for (int round = 0; round < 8; ++round, z += 6) {
        const Factor<Ops> z0(z[0]), z3(z[3]), z4(z[4]), z5(z[5]);
        Vec z1, z2;
        Ops::Broadcast16(z1, z[1]);
        Ops::Broadcast16(z2, z[2]);
        for (int g = 0; g < G; ++g) {
            Vec a, b, c, d, e, f, h, t;
            Ops::Mul(a, x[g][0], z0.k, z0.oneMinusK);
            Ops::Add16(b, x[g][1], z1);
            Ops::Add16(c, x[g][2], z2);
            Ops::Mul(d, x[g][3], z3.k, z3.oneMinusK);
            Ops::Xor(t, a, c);
            Ops::Mul(e, t, z4.k, z4.oneMinusK);
            Ops::Xor(t, b, d);
            Ops::Add16(t, t, e);
            Ops::Mul(f, t, z5.k, z5.oneMinusK);
            Ops::Add16(h, e, f);
            Ops::Xor(x[g][0], a, f);
            Ops::Xor(x[g][1], c, f);
            Ops::Xor(x[g][2], b, h);
            Ops::Xor(x[g][3], d, h);
        }
    }
    // The output transformation undoes the last round's swap of the middle words.
    const Factor<Ops> z0(z[0]), z3(z[3]);
    Vec z1, z2;
    Ops::Broadcast16(z1, z[1]);
    Ops::Broadcast16(z2, z[2]);
    for (int g = 0; g < G; ++g) {
        Vec y[4];
        Ops::Mul(y[0], x[g][0], z0.k, z0.oneMinusK);
        Ops::Add16(y[1], x[g][2], z1);
        Ops::Add16(y[2], x[g][1], z2);
        Ops::Mul(y[3], x[g][3], z3.k, z3.oneMinusK);
        TransposeWords<Ops>(y);
        for (int i = 0; i < 4; ++i) {
            Ops::Ungroup(y[i], y[i]);
            Ops::Store(blocks + kPerRegister * (4 * g + i), y[i]);
        }
    }
}

// Runs `step` over whole groups of N blocks and once more over the tail,
// padded in a local copy.
template <std::size_t N, typename Step>
void InGroups(const IdeaKey& key, Block64* blocks, std::size_t count, Step step)
{
    std::size_t i = 0;
    for (; i + N <= count; i += N)
        step(key, blocks + i);
    if (i < count) {
        Block64 tail[N] = {};
        std::memcpy(tail, blocks + i, (count - i) * sizeof(Block64));
        step(key, tail);
        std::memcpy(blocks + i, tail, (count - i) * sizeof(Block64));
    }
}

}  // namespace zarvelo::detail

#endif
