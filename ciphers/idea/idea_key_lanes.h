#pragma once

// What the key search's forms of IDEA (idea.cpp, idea_sse2.cpp,
// idea_avx2.cpp) share: one key per 16-bit lane; each lane expands
// its own key, inverts its own eighteen multiplicative subkeys (fifteen
// for the test of the old program's length bits) and decrypts the same
// blocks. The inverses modulo 65537 are made by Montgomery's trick: the
// running products of the eighteen, one inversion of the last by
// exponentiation (x^65535, nineteen multiplications), then two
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

// KeyTestPath's bits for one decrypted block.
inline std::uint8_t IdeaTestFlags(const Block64& decrypted, const Block64& chain, const Block64& strict,
                                  const Block64& loose)
{
    const Block64 l{{decrypted.w[0] ^ chain.w[0], decrypted.w[1] ^ chain.w[1]}};
    const bool passes = (l.w[0] & strict.w[0]) == 0 && (l.w[1] & strict.w[1]) == 0;
    const bool passesLoose =
        (loose.w[0] | loose.w[1]) == 0 ? passes : (l.w[0] & loose.w[0]) == 0 && (l.w[1] & loose.w[1]) == 0;
    return std::uint8_t((passes ? 1 : 0) | (passesLoose ? 2 : 0));
}

// The test of one block's plaintext bits under one key, as the plain form
// makes it (idea.cpp): what the lanes confirm their rare survivors with.
std::uint8_t IdeaTestKey(const IdeaKeyBytes& key, Block64 block, Block64 chain, Block64 strict, Block64 loose);

// The key words of Ops::kLanes keys, word w of key k in lane k of t[w]:
// rows of eight words (Ops::LoadRow(r, keys, i) puts key i in a register,
// with AVX2 key i + 8 in its upper half) turned into columns by an 8 x 8
// transpose of 16-bit words within each 128-bit lane. Word by word through
// memory, the keys' words took a tenth of the search's time.
template <class Ops>
[[gnu::always_inline]] inline void TransposeKeyWords(typename Ops::Vec (&t)[8], const IdeaKeyBytes* keys)
{
    typename Ops::Vec r[8], a[8], b[8];
    for (int i = 0; i < 8; ++i) Ops::LoadRow(r[i], keys, i);
    for (int i = 0; i < 8; i += 2) {
        Ops::UnpackLo16(a[i], r[i], r[i + 1]);
        Ops::UnpackHi16(a[i + 1], r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        Ops::UnpackLo32(b[i], a[i], a[i + 2]);
        Ops::UnpackHi32(b[i + 1], a[i], a[i + 2]);
        Ops::UnpackLo32(b[i + 2], a[i + 1], a[i + 3]);
        Ops::UnpackHi32(b[i + 3], a[i + 1], a[i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        Ops::UnpackLo64(t[2 * i], b[i], b[i + 4]);
        Ops::UnpackHi64(t[2 * i + 1], b[i], b[i + 4]);
    }
}

// Ops: registers of 16-bit lanes with Store, Broadcast16, Add16, Sub16,
// Xor, Or, ShiftLeft16<S>, ShiftRight16<S>, Mul(r, a, b, 1 - b),
// AnyEqual16(a, b), KeyWords(t, keys) and kLanes. kRegs registers make one
// value of the lanes: each operation runs on all of them, which puts
// independent chains of multiplications side by side (the inverses are one
// long chain each; alone it waited on its own latency; three or four
// registers spilled and ran slower than two).
template <class Ops, int kRegs>
struct IdeaSearchLanes {
    struct Vec {
        typename Ops::Vec r[kRegs];
    };
    static constexpr std::size_t kLanes = kRegs * Ops::kLanes;

    // Vectors go by reference and results into a parameter, for the
    // reason x86_simd.h gives.
    template <auto Op, class... In>
    [[gnu::always_inline]] static void Each(Vec& out, const In&... in)
    {
        for (int i = 0; i < kRegs; ++i) Op(out.r[i], in.r[i]...);
    }
    [[gnu::always_inline]] static void Broadcast(Vec& out, std::uint16_t x)
    {
        Ops::Broadcast16(out.r[0], x);
        for (int i = 1; i < kRegs; ++i) out.r[i] = out.r[0];
    }
    [[gnu::always_inline]] static void Store(std::uint16_t* p, const Vec& v)
    {
        for (int i = 0; i < kRegs; ++i) Ops::Store(p + i * Ops::kLanes, v.r[i]);
    }
    [[gnu::always_inline]] static bool AnyEqual(const Vec& a, const Vec& b)
    {
        bool any = false;
        for (int i = 0; i < kRegs; ++i) any |= Ops::AnyEqual16(a.r[i], b.r[i]);
        return any;
    }

    [[gnu::always_inline]] static void Mul(Vec& r, const Vec& a, const Vec& b, const Vec& oneMinusB)
    {
        Each<Ops::Mul>(r, a, b, oneMinusB);
    }
    [[gnu::always_inline]] static void Mul(Vec& r, const Vec& a, const Vec& b)
    {
        Vec one, oneMinusB;
        Broadcast(one, 1);
        Each<Ops::Sub16>(oneMinusB, one, b);
        Mul(r, a, b, oneMinusB);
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

    // The decryption subkeys (and 1 - k of the multiplicative ones) of
    // kLanes keys, key k's words in lane k of t; of the inverses only those
    // below position kUpTo, which the test leaves out (the last round's
    // fourth and the output transformation's two are never needed there).
    // The loops unroll whole, so that every test of a position is decided
    // when compiling (rolled, they ran at a third of the speed).
    template <int kUpTo>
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
                    Each<Ops::template ShiftLeft16<9>>(left, t[kLeft[w]]);
                    Each<Ops::template ShiftRight16<7>>(right, t[kRight[w]]);
                    Each<Ops::Or>(s[w], left, right);
                }
                for (int w = 0; w < 8; ++w) t[w] = s[w];
            }
            z[i] = t[i % 8];
        }
        constexpr auto kept = [](int i) { return !IdeaSearchInverted(std::size_t(i)) || i < kUpTo; };
        Vec zero;
        Broadcast(zero, 0);
        Vec x[18], prefix[18];
        int n = 0;
#pragma GCC unroll 52
        for (int i = 0; i < 52; ++i) {
            const Vec& s = z[IdeaDecryptOrder[i]];
            if (!kept(i)) continue;
            if (IdeaSearchInverted(i)) {
                x[n] = s;
                if (n == 0)
                    prefix[n] = s;
                else
                    Mul(prefix[n], prefix[n - 1], s);
                ++n;
            } else if (IdeaSearchNegated(i)) {
                Each<Ops::Sub16>(d[i], zero, s);
            } else {
                d[i] = s;
            }
        }
        Vec inverse;
        Invert(inverse, prefix[n - 1]);
        --n;
#pragma GCC unroll 52
        for (int i = 51; i >= 0; --i) {
            if (!IdeaSearchInverted(std::size_t(i)) || !kept(i)) continue;
            if (n == 0) {
                d[i] = inverse;
            } else {
                Mul(d[i], inverse, prefix[n - 1]);
                Mul(inverse, inverse, x[n]);
            }
            --n;
        }
        Vec one;
        Broadcast(one, 1);
#pragma GCC unroll 52
        for (int i = 0; i < 52; ++i)
            if (IdeaSearchMultiplies(std::size_t(i)) && kept(i)) Each<Ops::Sub16>(oneMinus[i], one, d[i]);
    }

    // The first `rounds` rounds of IdeaCryptBlock in the lanes, the block the
    // same in all.
    [[gnu::always_inline]] static void Rounds(const Vec (&d)[52], const Vec (&oneMinus)[52], const Block64& block,
                                              int rounds, Vec (&x)[4])
    {
        Broadcast(x[0], std::uint16_t(block.w[0]));
        Broadcast(x[1], std::uint16_t(block.w[0] >> 16));
        Broadcast(x[2], std::uint16_t(block.w[1]));
        Broadcast(x[3], std::uint16_t(block.w[1] >> 16));
        for (int round = 0, z = 0; round < rounds; ++round, z += 6) {
            Vec a, b, c, dd, e, f, g, t;
            Mul(a, x[0], d[z], oneMinus[z]);
            Each<Ops::Add16>(b, x[1], d[z + 1]);
            Each<Ops::Add16>(c, x[2], d[z + 2]);
            Mul(dd, x[3], d[z + 3], oneMinus[z + 3]);
            Each<Ops::Xor>(t, a, c);
            Mul(e, t, d[z + 4], oneMinus[z + 4]);
            Each<Ops::Xor>(t, b, dd);
            Each<Ops::Add16>(t, t, e);
            Mul(f, t, d[z + 5], oneMinus[z + 5]);
            Each<Ops::Add16>(g, e, f);
            Each<Ops::Xor>(x[0], a, f);
            Each<Ops::Xor>(x[1], c, f);
            Each<Ops::Xor>(x[2], b, g);
            Each<Ops::Xor>(x[3], dd, g);
        }
    }

    // IdeaCryptBlock in the lanes.
    [[gnu::always_inline]] static void Decrypt(const Vec (&d)[52], const Vec (&oneMinus)[52], const Block64& block,
                                               Vec (&y)[4])
    {
        Vec x[4];
        Rounds(d, oneMinus, block, 8, x);
        // The output transformation undoes the last round's swap of the middle words.
        Mul(y[0], x[0], d[48], oneMinus[48]);
        Each<Ops::Add16>(y[1], x[2], d[49]);
        Each<Ops::Add16>(y[2], x[1], d[50]);
        Mul(y[3], x[3], d[51], oneMinus[51]);
    }

    // What a group's keys leave behind, wiped once when a call ends.
    struct Scratch {
        alignas(64) std::uint16_t lanes[4][kLanes];
        Vec t[8];
        Vec d[52];
        Vec oneMinus[52];
    };

    [[gnu::always_inline]] static void LoadKeys(const IdeaKeyBytes* keys, Scratch& s)
    {
        for (int i = 0; i < kRegs; ++i) {
            typename Ops::Vec words[8];
            Ops::KeyWords(words, keys + i * Ops::kLanes);
            for (int w = 0; w < 8; ++w) s.t[w].r[i] = words[w];
        }
    }

    // Lane k of y as a block.
    static Block64 LaneBlock(const Scratch& s, std::size_t k)
    {
        return {{s.lanes[0][k] | std::uint32_t(s.lanes[1][k]) << 16,
                 s.lanes[2][k] | std::uint32_t(s.lanes[3][k]) << 16}};
    }

    // kLanes keys, m blocks: out[key * m + b].
    [[gnu::always_inline]] static void Group(const IdeaKeyBytes* keys, const Block64* blocks, std::size_t m,
                                             Block64* out, Scratch& s)
    {
        LoadKeys(keys, s);
        DecryptionKeys<52>(s.t, s.d, s.oneMinus);
        for (std::size_t b = 0; b < m; ++b) {
            Vec y[4];
            Decrypt(s.d, s.oneMinus, blocks[b], y);
            for (int w = 0; w < 4; ++w) Store(s.lanes[w], y[w]);
            for (std::size_t k = 0; k < kLanes; ++k) out[k * m + b] = LaneBlock(s, k);
        }
    }

    // The test of kLanes keys (KeyTestPath). Where the strict bits take in
    // plaintext words 2 and 4 whole and no loose bits are asked (the old
    // program's length block), the lanes meet those two words half-way:
    // with d49 = -z1 and d51 = 1/z3, word 2 is right exactly where the
    // last round's X3 is c2 + z1 and word 4 where its X4 is c4 * z3. Then
    // g = b ^ X3 and dd = X4 ^ g are what they must be, and a key can pass
    // only where f = ((b ^ dd) + e) * z5 makes e + f = g. Testing that
    // takes neither the last round's fourth multiplication nor the output
    // transformation's two, nor their three inverses; the few keys that
    // pass it (one in 65536) are tested whole, key by key.
    [[gnu::always_inline]] static void TestGroup(const IdeaKeyBytes* keys, Block64 block, Block64 chain,
                                                 Block64 strict, Block64 loose, std::uint8_t* out, Scratch& s)
    {
        LoadKeys(keys, s);
        const bool halfway = (strict.w[0] >> 16) == 0xFFFF && (strict.w[1] >> 16) == 0xFFFF &&
                             loose.w[0] == 0 && loose.w[1] == 0;
        if (!halfway) {
            DecryptionKeys<52>(s.t, s.d, s.oneMinus);
            Vec y[4];
            Decrypt(s.d, s.oneMinus, block, y);
            for (int w = 0; w < 4; ++w) Store(s.lanes[w], y[w]);
            for (std::size_t k = 0; k < kLanes; ++k) out[k] = IdeaTestFlags(LaneBlock(s, k), chain, strict, loose);
            return;
        }
        const Vec z1 = s.t[1], z3 = s.t[3];
        DecryptionKeys<45>(s.t, s.d, s.oneMinus);
        Vec x[4];
        Rounds(s.d, s.oneMinus, block, 7, x);
        const Vec(&d)[52] = s.d;
        const Vec(&oneMinus)[52] = s.oneMinus;
        Vec a, b, c, e, t, x3, x4, g, dd, f;
        Mul(a, x[0], d[42], oneMinus[42]);
        Each<Ops::Add16>(b, x[1], d[43]);
        Each<Ops::Add16>(c, x[2], d[44]);
        Each<Ops::Xor>(t, a, c);
        Mul(e, t, d[46], oneMinus[46]);
        Broadcast(t, std::uint16_t(chain.w[0] >> 16));
        Each<Ops::Add16>(x3, t, z1);
        Broadcast(t, std::uint16_t(chain.w[1] >> 16));
        Mul(x4, t, z3);
        Each<Ops::Xor>(g, b, x3);
        Each<Ops::Xor>(dd, x4, g);
        Each<Ops::Xor>(t, b, dd);
        Each<Ops::Add16>(t, t, e);
        Mul(f, t, d[47], oneMinus[47]);
        Each<Ops::Add16>(t, e, f);
        for (std::size_t k = 0; k < kLanes; ++k) out[k] = 0;
        if (!AnyEqual(t, g)) return;
        Store(s.lanes[0], t);
        Store(s.lanes[1], g);
        for (std::size_t k = 0; k < kLanes; ++k)
            if (s.lanes[0][k] == s.lanes[1][k]) out[k] = IdeaTestKey(keys[k], block, chain, strict, loose);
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

// The same for the test: whole groups, a tail padded with zero keys.
template <class Lanes, class Group>
inline void IdeaTestInGroups(const IdeaKeyBytes* keys, std::size_t n, Block64 block, Block64 chain, Block64 strict,
                             Block64 loose, std::uint8_t* out, Group group)
{
    constexpr std::size_t kLanes = Lanes::kLanes;
    typename Lanes::Scratch scratch;
    std::size_t k = 0;
    for (; k + kLanes <= n; k += kLanes) group(keys + k, block, chain, strict, loose, out + k, scratch);
    if (k < n) {
        IdeaKeyBytes tail[kLanes] = {};
        std::uint8_t flags[kLanes];
        for (std::size_t i = k; i < n; ++i) tail[i - k] = keys[i];
        group(tail, block, chain, strict, loose, flags, scratch);
        for (std::size_t i = k; i < n; ++i) out[i] = flags[i - k];
        WipeSearchState(tail, sizeof tail);
    }
    WipeSearchState(&scratch, sizeof scratch);
}

}  // namespace zarvelo::detail
