#pragma once

// What the key search's forms of IDEA (idea.cpp, idea_sse2.cpp,
// idea_avx2.cpp) share: one key per 16-bit lane; each lane expands
// its own key, inverts its own eighteen multiplicative subkeys and decrypts
// the same blocks. The inverses modulo 65537 are made by Montgomery's
// trick: the running products of the eighteen, one inversion of the last
// by exponentiation (x^65535, nineteen multiplications), then two
// multiplications back for each; seventy multiplications in all where
// Euclid's algorithm, one lane at a time, takes some thirty steps with a
// division each per inverse. Every value of the group (1 to 65536, the
// word 0 standing for 65536) has its inverse, so the trick holds for every
// key, and its inverses are those of IdeaInverse.

#include <array>
#include <cstddef>
#include <cstdint>

#include "ciphers/idea/idea.h"
#include "ciphers/key_search.h"

namespace zarvelo::detail {

// The positions, among the 52 decryption subkeys, of those that are
// inverses (6g and 6g + 3 of every group) and of those that are negations.
inline constexpr bool IdeaSearchInverted(std::size_t i) { return i % 6 == 0 || i % 6 == 3; }
inline constexpr bool IdeaSearchNegated(std::size_t i) { return i % 6 == 1 || i % 6 == 2; }
// The multiplicative subkeys, which take 1 - k beside k: the inverted ones
// and the fifth and sixth of every round.
inline constexpr bool IdeaSearchMultiplies(std::size_t i)
{
    return i < 48 ? i % 6 != 1 && i % 6 != 2 : i % 4 == 0 || i % 4 == 3;
}

// Ops: Vec of 16-bit lanes with Broadcast16, Add16, Sub16, Xor, Or,
// ShiftLeft16<S>, ShiftRight16<S>, Mul(r, a, b, 1 - b), and kLanes.
template <class Ops>
struct IdeaSearchLanes {
    using Vec = typename Ops::Vec;
    static constexpr std::size_t kLanes = Ops::kLanes;

    // Vectors go by reference and results into a parameter, for the
    // reason x86_simd.h gives.
    [[gnu::always_inline]] static void Mul(Vec& r, const Vec& a, const Vec& b)
    {
        Vec one, oneMinusB;
        Ops::Broadcast16(one, 1);
        Ops::Sub16(oneMinusB, one, b);
        Ops::Mul(r, a, b, oneMinusB);
    }

    // r = x^(2^times - 1) from e = x^(2^half - 1), squared `half` times and
    // multiplied by e: the chain x^3, x^15, x^255, x^65535.
    [[gnu::always_inline]] static void Raise(Vec& r, const Vec& e, int times)
    {
        Vec v = e;
        for (int i = 0; i < times; ++i) Mul(v, v, v);
        Mul(r, v, e);
    }

    // x^65535, the inverse of x in the group.
    [[gnu::always_inline]] static void Invert(Vec& r, const Vec& x)
    {
        Vec e2, e4, e8;
        Raise(e2, x, 1);
        Raise(e4, e2, 2);
        Raise(e8, e4, 4);
        Raise(r, e8, 8);
    }

    // The 52 decryption subkeys (and 1 - k of the multiplicative ones) of
    // kLanes keys, key k's words in lane k of t.
    // The loops unroll whole, so that every test of a position is decided
    // when compiling (rolled, they ran at a third of the speed).
    [[gnu::always_inline]] static void DecryptionKeys(Vec (&t)[8], Vec (&d)[52], Vec (&oneMinus)[52])
    {
        Vec z[52];
        for (int i = 0; i < 8; ++i) z[i] = t[i];
#pragma GCC unroll 52
        for (int i = 8; i < 52; ++i) {
            if (i % 8 == 0) {
                // IdeaRotateKey: (left << 9 | right >> 7), the words reversed.
                constexpr int kLeft[8] = {0, 7, 6, 5, 4, 3, 2, 1};
                constexpr int kRight[8] = {1, 0, 7, 6, 5, 4, 3, 2};
                Vec s[8];
                for (int w = 0; w < 8; ++w) {
                    Vec left, right;
                    Ops::template ShiftLeft16<9>(left, t[kLeft[w]]);
                    Ops::template ShiftRight16<7>(right, t[kRight[w]]);
                    Ops::Or(s[w], left, right);
                }
                for (int w = 0; w < 8; ++w) t[w] = s[w];
            }
            z[i] = t[i % 8];
        }
        Vec zero;
        Ops::Broadcast16(zero, 0);
        Vec x[18], prefix[18];
        int n = 0;
#pragma GCC unroll 52
        for (int i = 0; i < 52; ++i) {
            const Vec& s = z[IdeaDecryptOrder[i]];
            if (IdeaSearchInverted(i)) {
                x[n] = s;
                if (n == 0)
                    prefix[n] = s;
                else
                    Mul(prefix[n], prefix[n - 1], s);
                ++n;
            } else if (IdeaSearchNegated(i)) {
                Ops::Sub16(d[i], zero, s);
            } else {
                d[i] = s;
            }
        }
        Vec inverse;
        Invert(inverse, prefix[17]);
        n = 17;
#pragma GCC unroll 52
        for (int i = 51; i >= 0; --i) {
            if (!IdeaSearchInverted(std::size_t(i))) continue;
            if (n == 0) {
                d[i] = inverse;
            } else {
                Mul(d[i], inverse, prefix[n - 1]);
                Mul(inverse, inverse, x[n]);
            }
            --n;
        }
        Vec one;
        Ops::Broadcast16(one, 1);
#pragma GCC unroll 52
        for (int i = 0; i < 52; ++i)
            if (IdeaSearchMultiplies(std::size_t(i))) Ops::Sub16(oneMinus[i], one, d[i]);
    }

    // IdeaCryptBlock in the lanes, the block the same in all.
    [[gnu::always_inline]] static void Decrypt(const Vec (&d)[52], const Vec (&oneMinus)[52], const Block64& block,
                                               Vec (&y)[4])
    {
        Vec x1, x2, x3, x4;
        Ops::Broadcast16(x1, std::uint16_t(block.w[0]));
        Ops::Broadcast16(x2, std::uint16_t(block.w[0] >> 16));
        Ops::Broadcast16(x3, std::uint16_t(block.w[1]));
        Ops::Broadcast16(x4, std::uint16_t(block.w[1] >> 16));
        for (int round = 0, z = 0; round < 8; ++round, z += 6) {
            Vec a, b, c, dd, e, f, g, t;
            Ops::Mul(a, x1, d[z], oneMinus[z]);
            Ops::Add16(b, x2, d[z + 1]);
            Ops::Add16(c, x3, d[z + 2]);
            Ops::Mul(dd, x4, d[z + 3], oneMinus[z + 3]);
            Ops::Xor(t, a, c);
            Ops::Mul(e, t, d[z + 4], oneMinus[z + 4]);
            Ops::Xor(t, b, dd);
            Ops::Add16(t, t, e);
            Ops::Mul(f, t, d[z + 5], oneMinus[z + 5]);
            Ops::Add16(g, e, f);
            Ops::Xor(x1, a, f);
            Ops::Xor(x2, c, f);
            Ops::Xor(x3, b, g);
            Ops::Xor(x4, dd, g);
        }
        Ops::Mul(y[0], x1, d[48], oneMinus[48]);
        Ops::Add16(y[1], x3, d[49]);
        Ops::Add16(y[2], x2, d[50]);
        Ops::Mul(y[3], x4, d[51], oneMinus[51]);
    }

    // What a group's keys leave behind, wiped once when a call ends.
    struct Scratch {
        alignas(64) std::uint16_t words[8][kLanes];
        Vec t[8];
        Vec d[52];
        Vec oneMinus[52];
    };

    // kLanes keys, m blocks: out[key * m + b].
    [[gnu::always_inline]] static void Group(const IdeaKeyBytes* keys, const Block64* blocks, std::size_t m,
                                             Block64* out, Scratch& s)
    {
        auto& words = s.words;
        for (std::size_t k = 0; k < kLanes; ++k)
            for (int w = 0; w < 8; ++w) words[w][k] = std::uint16_t(keys[k][2 * w] | keys[k][2 * w + 1] << 8);
        auto& t = s.t;
        for (int w = 0; w < 8; ++w) Ops::Load(t[w], words[w]);
        auto& d = s.d;
        auto& oneMinus = s.oneMinus;
        DecryptionKeys(t, d, oneMinus);
        for (std::size_t b = 0; b < m; ++b) {
            Vec y[4];
            Decrypt(d, oneMinus, blocks[b], y);
            alignas(64) std::uint16_t lanes[4][kLanes];
            for (int w = 0; w < 4; ++w) Ops::Store(lanes[w], y[w]);
            for (std::size_t k = 0; k < kLanes; ++k)
                out[k * m + b] = {
                    {lanes[0][k] | std::uint32_t(lanes[1][k]) << 16, lanes[2][k] | std::uint32_t(lanes[3][k]) << 16}};
        }
    }
};

// Two registers as one vector of twice the lanes: each operation on both,
// which puts two independent chains of multiplications side by side (the
// inverses are one long chain each; alone it waited on its own latency).
template <class Ops>
struct PairOps {
    struct Vec {
        typename Ops::Vec a, b;
    };
    static constexpr std::size_t kLanes = 2 * Ops::kLanes;
    [[gnu::always_inline]] static void Load(Vec& r, const std::uint16_t* p)
    {
        Ops::Load(r.a, p);
        Ops::Load(r.b, p + Ops::kLanes);
    }
    [[gnu::always_inline]] static void Store(std::uint16_t* p, const Vec& v)
    {
        Ops::Store(p, v.a);
        Ops::Store(p + Ops::kLanes, v.b);
    }
    [[gnu::always_inline]] static void Broadcast16(Vec& r, std::uint16_t x)
    {
        Ops::Broadcast16(r.a, x);
        r.b = r.a;
    }
    [[gnu::always_inline]] static void Add16(Vec& r, const Vec& x, const Vec& y)
    {
        Ops::Add16(r.a, x.a, y.a);
        Ops::Add16(r.b, x.b, y.b);
    }
    [[gnu::always_inline]] static void Sub16(Vec& r, const Vec& x, const Vec& y)
    {
        Ops::Sub16(r.a, x.a, y.a);
        Ops::Sub16(r.b, x.b, y.b);
    }
    [[gnu::always_inline]] static void Xor(Vec& r, const Vec& x, const Vec& y)
    {
        Ops::Xor(r.a, x.a, y.a);
        Ops::Xor(r.b, x.b, y.b);
    }
    [[gnu::always_inline]] static void Or(Vec& r, const Vec& x, const Vec& y)
    {
        Ops::Or(r.a, x.a, y.a);
        Ops::Or(r.b, x.b, y.b);
    }
    template <int S>
    [[gnu::always_inline]] static void ShiftLeft16(Vec& r, const Vec& v)
    {
        Ops::template ShiftLeft16<S>(r.a, v.a);
        Ops::template ShiftLeft16<S>(r.b, v.b);
    }
    template <int S>
    [[gnu::always_inline]] static void ShiftRight16(Vec& r, const Vec& v)
    {
        Ops::template ShiftRight16<S>(r.a, v.a);
        Ops::template ShiftRight16<S>(r.b, v.b);
    }
    [[gnu::always_inline]] static void Mul(Vec& r, const Vec& x, const Vec& y, const Vec& oneMinusY)
    {
        Ops::Mul(r.a, x.a, y.a, oneMinusY.a);
        Ops::Mul(r.b, x.b, y.b, oneMinusY.b);
    }
};

// Whole groups of `Lanes` keys (a shorter tail padded in a copy), what they
// leave in their scratch wiped at the end.
template <class Lanes, class Group>
inline void IdeaKeysInGroups(const IdeaKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m,
                             Block64* out, Group group)
{
    typename Lanes::Scratch scratch;
    SearchInGroups<Lanes::kLanes>(
        keys, n, blocks, m, out,
        [&](const IdeaKeyBytes* k, const Block64* b, std::size_t mb, Block64* o) { group(k, b, mb, o, scratch); });
    WipeSearchState(&scratch, sizeof scratch);
}

}  // namespace zarvelo::detail
