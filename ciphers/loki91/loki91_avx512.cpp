// LOKI91 over groups of 64 blocks with AVX-512 VBMI and GFNI, byte-sliced:
// register q of a half holds byte q of that half of every block. An S lookup
// is then a 4096-entry byte table, 32 vpermi2b of 128 entries each and a
// tree of 31 blends chosen by the window's five top bits.
//
// The S table has no algebraic shortcut to take instead: its entries are
// powers modulo g in integer arithmetic, not in GF(2^8), and keep only the
// low 8 bits.
//
// E and P cost almost nothing. Each window's low 8 bits are one byte of x
// and its top 4 bits the low nibble of the next, so the index is a register
// as it stands and the nibble bits are tested where they lie. P sends two
// bits of every S byte to every byte of f; the tables hold each window's S
// bits where that window's share of every byte of f lies, and each byte of
// the halves is kept with its bits in an order of its own (PlaneBit), such
// that byte q of f is the four lookups merged under constant masks. GFNI
// moves bits within bytes where a table is shared, and on the way in and out.

#include <cstring>

#include "ciphers/byte_planes_avx512.h"
#include "ciphers/loki91/loki91.h"
#include "ciphers/x86_simd.h"

#if defined(__x86_64__)

namespace zarvelo::detail {

namespace {

// Where bit p of byte q of a half lies in its register. For every q, the
// bits p = s + 4e come from window s, S bit 7 - 2q - e (see EntryBit). Byte
// q + 1's order is byte q's rotated right by two.
constexpr unsigned PlaneBit(unsigned q, unsigned p) { return (7 - 2 * q - (p >> 2) + 2 * (p & 3)) & 7; }

// Where bit b of an S entry lies in a lookup of window s (s = 0 for x's bits
// 0 to 11, which f takes without a shift). So byte q of f takes S bits
// 7 - 2q and 6 - 2q of every window, and for every q those eight bits lie at
// eight different places.
constexpr unsigned EntryBit(unsigned s, unsigned b) { return (b + 2 * s) & 7; }

// The bits of window s's lookups that go into byte q of f.
constexpr std::uint8_t ShareOf(unsigned q, unsigned s)
{
    return std::uint8_t(1u << EntryBit(s, 7 - 2 * q) | 1u << EntryBit(s, 6 - 2 * q));
}

constexpr std::uint8_t ToPlane(unsigned q, unsigned natural)
{
    unsigned out = 0;
    for (unsigned p = 0; p < 8; ++p) out |= ((natural >> p) & 1) << PlaneBit(q, p);
    return std::uint8_t(out);
}

constexpr std::uint8_t FromPlane(unsigned q, unsigned stored)
{
    unsigned out = 0;
    for (unsigned p = 0; p < 8; ++p) out |= ((stored >> PlaneBit(q, p)) & 1) << p;
    return std::uint8_t(out);
}

// vgf2p8affineqb's matrix for a byte map that is linear over GF(2): row 7 - i
// (byte 7 - i of the qword) holds the input bits that output bit i sums.
template <class Map>
constexpr std::uint64_t Matrix(Map map)
{
    std::uint64_t m = 0;
    for (unsigned j = 0; j < 8; ++j) {
        const unsigned column = map(1u << j);
        for (unsigned i = 0; i < 8; ++i)
            if ((column >> i) & 1) m |= std::uint64_t(1) << (8 * (7 - i) + j);
    }
    return m;
}

template <unsigned Q>
inline constexpr std::uint64_t kToPlane = Matrix([](unsigned v) { return ToPlane(Q, v); });
template <unsigned Q>
inline constexpr std::uint64_t kFromPlane = Matrix([](unsigned v) { return FromPlane(Q, v); });
inline constexpr std::uint64_t kRotl2 = Matrix([](unsigned v) { return (v << 2 | v >> 6) & 0xFF; });

// Windows 2m and 2m + 1 share one table, so that each of its registers is
// loaded once for both (700 MB/s against 640 with a table per window; a
// table for all four spills the masks). The odd window's register holds its
// bits in the even one's order rotated right by two (PlaneBit), and its
// entries want theirs rotated left by two (EntryBit): one rotation on the
// way into the shared table and one on the way out.
struct WindowTables {
    // window[m][n][i]: window 2m with n in its top four bits and i its low
    // byte as it lies in the register of x's byte 2m.
    alignas(64) std::uint8_t window[2][16][256];
};

constexpr WindowTables MakeWindowTables()
{
    WindowTables t{};
    for (unsigned m = 0; m < 2; ++m) {
        for (unsigned n = 0; n < 16; ++n) {
            for (unsigned i = 0; i < 256; ++i) {
                const unsigned h = FromPlane(2 * m, i) | n << 8;
                unsigned reversed = 0;
                for (unsigned k = 0; k < 12; ++k) reversed |= ((h >> k) & 1) << (11 - k);
                const unsigned v = kLokiS[reversed];
                unsigned entry = 0;
                for (unsigned b = 0; b < 8; ++b) entry |= ((v >> b) & 1) << EntryBit(2 * m, b);
                t.window[m][n][i] = std::uint8_t(entry);
            }
        }
    }
    return t;
}

alignas(64) constexpr WindowTables kWindowTables = MakeWindowTables();

[[gnu::always_inline]] ZARVELO_TARGET_AVX512_GFNI inline __m512i Affine(__m512i v, std::uint64_t matrix)
{
    return _mm512_gf2p8affine_epi64_epi8(v, _mm512_set1_epi64(std::int64_t(matrix)), 0);
}

// The lookups of the two windows of one table: the index registers, their
// top bits, and their windows' bits 8 to 11.
struct WindowPair {
    __m512i index[2];
    __mmask64 top[2];
    __mmask64 nibble[2][4];
};

// The 256 << Level entries from t on, chosen by nibble bits 0 to Level - 1.
template <int Level>
[[gnu::always_inline]] ZARVELO_TARGET_AVX512 inline void Pick(const std::uint8_t* t, const WindowPair& in,
                                                              __m512i (&out)[2])
{
    if constexpr (Level == 0) {
        __m512i a = _mm512_load_si512(t), b = _mm512_load_si512(t + 64);
        __m512i c = _mm512_load_si512(t + 128), d = _mm512_load_si512(t + 192);
        // Otherwise GCC loads the constant table afresh for every vpermi2b.
        asm("" : "+v"(a), "+v"(b), "+v"(c), "+v"(d));
        for (int w = 0; w < 2; ++w)
            out[w] = _mm512_mask_blend_epi8(in.top[w], _mm512_permutex2var_epi8(a, in.index[w], b),
                                            _mm512_permutex2var_epi8(c, in.index[w], d));
    } else {
        __m512i low[2], high[2];
        Pick<Level - 1>(t, in, low);
        Pick<Level - 1>(t + (128 << Level), in, high);
        for (int w = 0; w < 2; ++w) out[w] = _mm512_mask_blend_epi8(in.nibble[w][Level - 1], low[w], high[w]);
    }
}

// a where the mask bits are set, else b, as vpternlogd's truth table over
// a = 0xF0, b = 0xCC, mask = 0xAA.
constexpr int kSelect = 0xE4;

// half ^= f(in ^ k), every byte in its register's order; k holds byte q of
// the subkey in that order, four times over, as dword q.
[[gnu::always_inline]] ZARVELO_TARGET_AVX512_GFNI inline void Round(__m512i (&half)[4], const __m512i (&in)[4],
                                                                    const std::uint32_t* k)
{
    __m512i x[4], v[4];
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) x[q] = _mm512_xor_si512(in[q], _mm512_set1_epi32(int(k[q])));
#pragma GCC unroll 2
    for (int m = 0; m < 2; ++m) {
        WindowPair pair;
#pragma GCC unroll 2
        for (int w = 0; w < 2; ++w) {
            const int s = 2 * m + w;
            const __m512i next = x[(s + 1) & 3];
#pragma GCC unroll 4
            for (int b = 0; b < 4; ++b)
                pair.nibble[w][b] = _mm512_test_epi8_mask(next, _mm512_set1_epi8(char(1u << PlaneBit((s + 1) & 3, b))));
            pair.index[w] = w == 0 ? x[s] : Affine(x[s], kRotl2);
            pair.top[w] = _mm512_movepi8_mask(pair.index[w]);
        }
        __m512i out[2];
        Pick<4>(&kWindowTables.window[m][0][0], pair, out);
        v[2 * m] = out[0];
        v[2 * m + 1] = Affine(out[1], kRotl2);
    }
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        __m512i f = _mm512_ternarylogic_epi32(v[2], v[3], _mm512_set1_epi8(char(ShareOf(q, 2))), kSelect);
        f = _mm512_ternarylogic_epi32(v[1], f, _mm512_set1_epi8(char(ShareOf(q, 1))), kSelect);
        f = _mm512_ternarylogic_epi32(v[0], f, _mm512_set1_epi8(char(ShareOf(q, 0))), kSelect);
        half[q] = _mm512_xor_si512(half[q], f);
    }
}

// G groups of 64 blocks side by side: each round ends in a wait for all four
// lookups of its group, which the other group fills (two groups ran at 790
// MB/s against 720 for one, four no faster than two).
// keys[4 i + q]: byte q of subkey i in the order of register q, four times.
template <int G>
ZARVELO_TARGET_AVX512_GFNI void CryptGroups(const std::uint32_t* keys, Block64* blocks)
{
    __m512i l[G][4], h[G][4];
    for (int g = 0; g < G; ++g) {
        __m512i r[8];
        LoadBytePlanes(blocks + 64 * g, r);
        l[g][0] = Affine(r[0], kToPlane<0>);
        l[g][1] = Affine(r[1], kToPlane<1>);
        l[g][2] = Affine(r[2], kToPlane<2>);
        l[g][3] = Affine(r[3], kToPlane<3>);
        h[g][0] = Affine(r[4], kToPlane<0>);
        h[g][1] = Affine(r[5], kToPlane<1>);
        h[g][2] = Affine(r[6], kToPlane<2>);
        h[g][3] = Affine(r[7], kToPlane<3>);
    }
    // Not unrolled: sixteen rounds of this size overflow the instruction
    // cache, and ran at half the speed.
#pragma GCC unroll 1
    for (int i = 0; i < 16; i += 2) {
        for (int g = 0; g < G; ++g) Round(l[g], h[g], keys + 4 * i);
        for (int g = 0; g < G; ++g) Round(h[g], l[g], keys + 4 * (i + 1));
    }
    // The halves leave exchanged.
    for (int g = 0; g < G; ++g) {
        __m512i out[8] = {Affine(h[g][0], kFromPlane<0>), Affine(h[g][1], kFromPlane<1>),
                          Affine(h[g][2], kFromPlane<2>), Affine(h[g][3], kFromPlane<3>),
                          Affine(l[g][0], kFromPlane<0>), Affine(l[g][1], kFromPlane<1>),
                          Affine(l[g][2], kFromPlane<2>), Affine(l[g][3], kFromPlane<3>)};
        StoreBytePlanes(out, blocks + 64 * g);
    }
}

}  // namespace

ZARVELO_TARGET_AVX512_GFNI void LokiCryptBlocksAvx512(const LokiKey& key, Block64* blocks, std::size_t count)
{
    // Every host with AVX-512 has BMI1, so short runs take the bextr form.
    auto scalar = [&key](Block64* rest, std::size_t n) { LokiCryptBlocksBmi(key, rest, n); };
    // A pass over 64 blocks costs about as much as this many one at a time.
    constexpr std::size_t kShortest = 40;
    if (count < kShortest) return scalar(blocks, count);
    alignas(64) std::uint32_t keys[64];
    for (unsigned i = 0; i < 16; ++i)
        for (unsigned q = 0; q < 4; ++q) keys[4 * i + q] = 0x01010101u * ToPlane(q, (key.subkeys[i] >> (8 * q)) & 0xFF);
    std::size_t n = 0;
    for (; n + 128 <= count; n += 128) CryptGroups<2>(keys, blocks + n);
    for (; n + 64 <= count; n += 64) CryptGroups<1>(keys, blocks + n);
    PadOrHandOn<64>(blocks + n, count - n, kShortest, [&](Block64* tail) { CryptGroups<1>(keys, tail); }, scalar);
    // The subkeys spread out; they do not outlive the call.
    std::memset(keys, 0, sizeof keys);
    asm volatile("" : : "r"(keys) : "memory");
}

}  // namespace zarvelo::detail

#endif
