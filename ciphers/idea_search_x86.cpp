// The key search's IDEA in SSE2 and AVX2 lanes (idea_search_lanes.h): eight
// and sixteen keys to a register, two registers side by side, so that one
// group's chain of multiplications fills the other's waits.

#include <cstring>

#include "ciphers/idea_search_lanes.h"
#include "ciphers/x86_simd.h"

#if defined(__x86_64__)

namespace zarvelo::detail {

namespace {

// a * b modulo 65537 in every lane, as IdeaMulWide: the low half of the
// product minus its high half, plus one where that borrows; a product of
// zero means a factor stood for 65536 and gives 1 - a - b.
struct IdeaSearchSse2Ops : Sse2Ops {
    static constexpr std::size_t kLanes = 8;
    static void Load(Vec& r, const std::uint16_t* p) { r = _mm_load_si128(reinterpret_cast<const Vec*>(p)); }
    static void Store(std::uint16_t* p, const Vec& v) { _mm_store_si128(reinterpret_cast<Vec*>(p), v); }
    static void Sub16(Vec& r, const Vec& a, const Vec& b) { r = _mm_sub_epi16(a, b); }
    static void Or(Vec& r, const Vec& a, const Vec& b) { r = _mm_or_si128(a, b); }
    template <int S>
    static void ShiftLeft16(Vec& r, const Vec& v)
    {
        r = _mm_slli_epi16(v, S);
    }
    template <int S>
    static void ShiftRight16(Vec& r, const Vec& v)
    {
        r = _mm_srli_epi16(v, S);
    }
    static void Mul(Vec& r, const Vec& a, const Vec& b, const Vec& oneMinusB)
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo = _mm_mullo_epi16(a, b);
        const __m128i hi = _mm_mulhi_epu16(a, b);
        const __m128i noBorrow = _mm_cmpeq_epi16(_mm_subs_epu16(hi, lo), zero);
        const __m128i x = _mm_sub_epi16(_mm_add_epi16(_mm_sub_epi16(lo, hi), noBorrow), _mm_set1_epi16(-1));
        const __m128i zeroProduct = _mm_cmpeq_epi16(_mm_or_si128(lo, hi), zero);
        r = _mm_or_si128(x, _mm_and_si128(zeroProduct, _mm_sub_epi16(oneMinusB, a)));
    }
};

struct IdeaSearchAvx2Ops : Avx2Ops {
    static constexpr std::size_t kLanes = 16;
    ZARVELO_TARGET_AVX2 static void Load(Vec& r, const std::uint16_t* p)
    {
        r = _mm256_load_si256(reinterpret_cast<const Vec*>(p));
    }
    ZARVELO_TARGET_AVX2 static void Store(std::uint16_t* p, const Vec& v)
    {
        _mm256_store_si256(reinterpret_cast<Vec*>(p), v);
    }
    ZARVELO_TARGET_AVX2 static void Sub16(Vec& r, const Vec& a, const Vec& b) { r = _mm256_sub_epi16(a, b); }
    ZARVELO_TARGET_AVX2 static void Or(Vec& r, const Vec& a, const Vec& b) { r = _mm256_or_si256(a, b); }
    template <int S>
    ZARVELO_TARGET_AVX2 static void ShiftLeft16(Vec& r, const Vec& v)
    {
        r = _mm256_slli_epi16(v, S);
    }
    template <int S>
    ZARVELO_TARGET_AVX2 static void ShiftRight16(Vec& r, const Vec& v)
    {
        r = _mm256_srli_epi16(v, S);
    }
    ZARVELO_TARGET_AVX2 static void Mul(Vec& r, const Vec& a, const Vec& b, const Vec& oneMinusB)
    {
        const __m256i lo = _mm256_mullo_epi16(a, b);
        const __m256i hi = _mm256_mulhi_epu16(a, b);
        const __m256i borrow = _mm256_min_epu16(_mm256_subs_epu16(hi, lo), _mm256_set1_epi16(1));
        const __m256i x = _mm256_add_epi16(_mm256_sub_epi16(lo, hi), borrow);
        const __m256i zeroProduct = _mm256_cmpeq_epi16(_mm256_or_si256(lo, hi), _mm256_setzero_si256());
        r = _mm256_or_si256(x, _mm256_and_si256(zeroProduct, _mm256_sub_epi16(oneMinusB, a)));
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
#define ZARVELO_PAIR(name)                                                 \
    [[gnu::always_inline]] static void name(Vec& r, const Vec& x, const Vec& y) \
    {                                                                      \
        Ops::name(r.a, x.a, y.a);                                          \
        Ops::name(r.b, x.b, y.b);                                          \
    }
    ZARVELO_PAIR(Add16)
    ZARVELO_PAIR(Sub16)
    ZARVELO_PAIR(Xor)
    ZARVELO_PAIR(Or)
#undef ZARVELO_PAIR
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

// Whole groups of `Lanes` keys, a shorter tail padded in a copy.
template <std::size_t Lanes, class Fn>
void InGroupsOf(const IdeaKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out, Fn group)
{
    std::size_t k = 0;
    for (; k + Lanes <= n; k += Lanes) group(keys + k, blocks, m, out + k * m);
    if (k == n) return;
    IdeaKeyBytes tail[Lanes] = {};
    for (std::size_t i = k; i < n; ++i) tail[i - k] = keys[i];
    constexpr std::size_t kMaxBlocks = 16;
    for (std::size_t b0 = 0; b0 < m; b0 += kMaxBlocks) {
        const std::size_t mb = std::min(kMaxBlocks, m - b0);
        Block64 scratch[Lanes * kMaxBlocks];
        group(tail, blocks + b0, mb, scratch);
        for (std::size_t i = k; i < n; ++i)
            for (std::size_t b = 0; b < mb; ++b) out[i * m + b0 + b] = scratch[(i - k) * mb + b];
        WipeSearchState(scratch, sizeof scratch);
    }
    WipeSearchState(tail, sizeof tail);
}

// Whole groups of `Lanes` keys, a shorter tail padded in a copy; what the
// groups leave in `scratch` is wiped at the end.
template <std::size_t Lanes, class Scratch, class Fn>
void InGroups(const IdeaKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out, Fn group)
{
    Scratch scratchKeys;
    auto run = [&](const IdeaKeyBytes* k, const Block64* b, std::size_t mb, Block64* o) { group(k, b, mb, o, scratchKeys); };
    InGroupsOf<Lanes>(keys, n, blocks, m, out, run);
    WipeSearchState(&scratchKeys, sizeof scratchKeys);
}

using Sse2Lanes = IdeaSearchLanes<PairOps<IdeaSearchSse2Ops>>;
using Avx2Lanes = IdeaSearchLanes<PairOps<IdeaSearchAvx2Ops>>;

void GroupSse2(const IdeaKeyBytes* keys, const Block64* blocks, std::size_t m, Block64* out, Sse2Lanes::Scratch& s)
{
    Sse2Lanes::Group(keys, blocks, m, out, s);
}

ZARVELO_TARGET_AVX2 void GroupAvx2(const IdeaKeyBytes* keys, const Block64* blocks, std::size_t m, Block64* out,
                                   Avx2Lanes::Scratch& s)
{
    Avx2Lanes::Group(keys, blocks, m, out, s);
}

}  // namespace

void IdeaSearchSse2(const IdeaKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    InGroups<16, Sse2Lanes::Scratch>(keys, n, blocks, m, out, GroupSse2);
}

void IdeaSearchAvx2(const IdeaKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    InGroups<32, Avx2Lanes::Scratch>(keys, n, blocks, m, out, GroupAvx2);
}

}  // namespace zarvelo::detail

#endif
