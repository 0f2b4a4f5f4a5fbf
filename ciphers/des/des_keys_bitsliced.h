#pragma once

// What the key search's bitsliced forms of DES (des.cpp, des_avx2.cpp)
// share: one key per lane, register i of a group holding bit i of every key
// (or of every key's block), so that the key schedule is a choice of
// register, the permutations too, and each S-box a circuit of gates over all
// lanes at once (des_sbox_circuits.h). The forms differ only in their
// vectors: 64 keys in a 64-bit word in C++, 256 with AVX2. The transpose is
// the one of the bitsliced decryption (des_bitsliced.h).
//
// The schedule is the one of DesSetKey for decryption: the halves C and D
// after PC-1, rotated left round by round (kDesDecryptShifts). Each half is
// kept twice in a row, so that a rotation by s is the same registers read
// from s on, and the rounds need no table of their own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "ciphers/des/des_bitsliced.h"
#include "ciphers/des/des_circuit.h"
#include "ciphers/des/des_sbox_circuits.h"
#include "ciphers/key_search.h"

namespace zarvelo::detail {

static_assert(DesCircuitComputes(kDesS1Circuit, 0) && DesCircuitComputes(kDesS2Circuit, 1) &&
                  DesCircuitComputes(kDesS3Circuit, 2) && DesCircuitComputes(kDesS4Circuit, 3) &&
                  DesCircuitComputes(kDesS5Circuit, 4) && DesCircuitComputes(kDesS6Circuit, 5) &&
                  DesCircuitComputes(kDesS7Circuit, 6) && DesCircuitComputes(kDesS8Circuit, 7),
              "every circuit computes its S-box");

// The left rotation of the halves before each decryption round, counted
// from the key: the running sum of kDesDecryptShifts.
inline constexpr std::array<std::uint8_t, 16> kDesSearchRotation = [] {
    std::array<std::uint8_t, 16> s{};
    unsigned sum = 0;
    for (int r = 0; r < 16; ++r) s[r] = std::uint8_t(sum += kDesDecryptShifts[r]);
    return s;
}();

// Gate G of box J's circuit; where it makes one of the box's outputs, that
// output goes into its place in `half` at once, so that it holds no
// register through the rest of the box (AVX2 has sixteen).
template <class Ops, int J, const auto& C, std::size_t G>
[[gnu::always_inline]] inline void DesSearchGate(typename Ops::Vec* node, typename Ops::Vec* half)
{
    constexpr DesGate g = C.gates[G];
    typename Ops::Vec& out = node[kDesCircuitInputs + G];
    if constexpr (g.op == kAnd)
        Ops::And(out, node[g.a], node[g.b]);
    else if constexpr (g.op == kOr)
        Ops::Or(out, node[g.a], node[g.b]);
    else if constexpr (g.op == kXor)
        Ops::Xor(out, node[g.a], node[g.b]);
    else
        Ops::AndNot(out, node[g.a], node[g.b]);
    for (int q = 0; q < 4; ++q) {
        if (C.outputs[q] == kDesCircuitInputs + G) {
            typename Ops::Vec& h = half[kDesPInverse[4 * J + q]];
            Ops::Xor(h, h, out);
        }
    }
}

template <class Ops, int J, const auto& C, std::size_t... G>
[[gnu::always_inline]] inline void DesSearchGates(typename Ops::Vec* node, typename Ops::Vec* half,
                                                  std::index_sequence<G...>)
{
    (DesSearchGate<Ops, J, C, G>(node, half), ...);
}

// half ^= the share of f that box J makes of `in` under the subkey bits
// that C and D (each twice, read from the round's rotation on) give.
template <class Ops, int J, const auto& Circuit>
[[gnu::always_inline]] inline void DesSearchBox(typename Ops::Vec* half, const typename Ops::Vec* in,
                                                const typename Ops::Vec* c, const typename Ops::Vec* d,
                                                const typename Ops::Vec& ones)
{
    using Vec = typename Ops::Vec;
    Vec node[kDesCircuitInputs + Circuit.gates.size()];
    for (int t = 0; t < 6; ++t) {
        const int k = kDesPc2[6 * J + t];
        Ops::Xor(node[t], in[kDesE[6 * J + t]], k < 28 ? c[k] : d[k - 28]);
    }
    node[6] = ones;
    DesSearchGates<Ops, J, Circuit>(node, half, std::make_index_sequence<Circuit.gates.size()>{});
}

template <class Ops>
[[gnu::always_inline]] inline void DesSearchRound(typename Ops::Vec* half, const typename Ops::Vec* in,
                                                  const typename Ops::Vec* cd, int round, const typename Ops::Vec& ones)
{
    const typename Ops::Vec* c = cd + kDesSearchRotation[round];
    const typename Ops::Vec* d = cd + 56 + kDesSearchRotation[round];
    DesSearchBox<Ops, 0, kDesS1Circuit>(half, in, c, d, ones);
    DesSearchBox<Ops, 1, kDesS2Circuit>(half, in, c, d, ones);
    DesSearchBox<Ops, 2, kDesS3Circuit>(half, in, c, d, ones);
    DesSearchBox<Ops, 3, kDesS4Circuit>(half, in, c, d, ones);
    DesSearchBox<Ops, 4, kDesS5Circuit>(half, in, c, d, ones);
    DesSearchBox<Ops, 5, kDesS6Circuit>(half, in, c, d, ones);
    DesSearchBox<Ops, 6, kDesS7Circuit>(half, in, c, d, ones);
    DesSearchBox<Ops, 7, kDesS8Circuit>(half, in, c, d, ones);
}

// The key schedule never reads the parity bits (bit 7 of each byte, in
// slots 0, 8, ..., 56 once transposed).
inline constexpr bool kDesPc1SkipsParity = [] {
    for (const std::uint8_t n : kDesPc1)
        if (n % 8 == 7) return false;
    return true;
}();
static_assert(kDesPc1SkipsParity);

// Where each row of the transposed keys goes: its index in PC-1, or 56 for
// a parity row.
inline constexpr std::array<std::uint8_t, 64> kDesPc1Of = [] {
    std::array<std::uint8_t, 64> of{};
    of.fill(56);
    for (std::uint8_t i = 0; i < 56; ++i) of[Slot(kDesPc1[i])] = i;
    return of;
}();

// One exchange step of the keys' transpose (the rows r and r + S trade the
// bits of the columns with bit S set, as TransposeStep does it), among
// eight rows whose distance is S / `stride` in `a`, as a delta swap: six
// operations a pair where two selections take eight. `skipFirst` leaves
// a[0] unmade, a parity row in the last step.
template <class Ops, int S, int Stride, bool SkipFirst = false>
[[gnu::always_inline]] inline void DesKeysStep(typename Ops::Vec* a, std::uint64_t columns)
{
    constexpr int d = S / Stride;
    typename Ops::Vec low, t, u;
    Ops::Broadcast64(low, columns);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        if (i & d) continue;
        Ops::template ShiftRight64<S>(t, a[i]);
        Ops::Xor(t, t, a[i + d]);
        Ops::And(t, t, low);
        Ops::Xor(a[i + d], a[i + d], t);
        if (SkipFirst && i == 0) continue;
        Ops::template ShiftLeft64<S>(u, t);
        Ops::Xor(a[i], a[i], u);
    }
}

// The halves C and D after PC-1 of 64 x Ops::kKeys keys, each twice over:
// register i of the transposed keys holds bit i of every key, lane m's bit
// k that of key kKeys k + m. The transpose runs in two passes over eight
// rows at a time, the rows held in registers: the steps of 32, 16 and 8 on
// the rows j, j + 8, ..., then those of 4, 2 and 1 on the rows 8 b to
// 8 b + 7, which go straight into their places. Run over all 64 rows step
// by step, it loaded and stored each row six times and took a fifth of a
// group's time.
template <class Ops>
[[gnu::always_inline]] inline void DesSearchKeys(const DesKeyBytes* keys, typename Ops::Vec* cd)
{
    using Vec = typename Ops::Vec;
    Vec v[64];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        Vec a[8];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) Ops::Load(a[i], keys + Ops::kKeys * (j + 8 * i));
        DesKeysStep<Ops, 32, 8>(a, 0x00000000FFFFFFFFu);
        DesKeysStep<Ops, 16, 8>(a, 0x0000FFFF0000FFFFu);
        DesKeysStep<Ops, 8, 8>(a, 0x00FF00FF00FF00FFu);
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) v[j + 8 * i] = a[i];
    }
#pragma GCC unroll 8
    for (int b = 0; b < 8; ++b) {
        Vec a[8];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) a[i] = v[8 * b + i];
        DesKeysStep<Ops, 4, 1>(a, 0x0F0F0F0F0F0F0F0Fu);
        DesKeysStep<Ops, 2, 1>(a, 0x3333333333333333u);
        DesKeysStep<Ops, 1, 1, true>(a, 0x5555555555555555u);
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            const int at = kDesPc1Of[8 * b + i];
            if (at < 28) {
                cd[at] = cd[28 + at] = a[i];
            } else if (at < 56) {
                cd[56 + at - 28] = cd[84 + at - 28] = a[i];
            }
        }
    }
    WipeSearchState(v, sizeof v);
}

// The halves after IP of a block that every lane holds: all ones or none.
template <class Ops>
[[gnu::always_inline]] inline void DesSearchHalves(const Block64& block, typename Ops::Vec* l, typename Ops::Vec* r)
{
    const std::uint64_t c = block.w[0] | std::uint64_t(block.w[1]) << 32;
    typename Ops::Vec ones, zero;
    Ops::Broadcast64(ones, ~std::uint64_t{0});
    Ops::Broadcast64(zero, 0);
    for (int i = 0; i < 32; ++i) {
        l[i] = c >> Slot(kDesIp[i]) & 1 ? ones : zero;
        r[i] = c >> Slot(kDesIp[32 + i]) & 1 ? ones : zero;
    }
}

// Each of the m blocks decrypted under every key of a group: out[key * m + b].
template <class Ops>
[[gnu::always_inline]] inline void DesSearchGroup(const DesKeyBytes* keys, const Block64* blocks, std::size_t m,
                                                  Block64* out)
{
    using Vec = typename Ops::Vec;
    constexpr std::size_t kGroup = 64 * Ops::kKeys;
    Vec cd[112];
    DesSearchKeys<Ops>(keys, cd);
    Vec ones;
    Ops::Broadcast64(ones, ~std::uint64_t{0});
    for (std::size_t b = 0; b < m; ++b) {
        Vec l[32], r[32];
        DesSearchHalves<Ops>(blocks[b], l, r);
        Vec* half = l;
        Vec* in = r;
        for (int round = 0; round < 16; ++round) {
            DesSearchRound<Ops>(half, in, cd, round, ones);
            std::swap(half, in);
        }
        // The halves are not exchanged after round 16: R16 L16 enters IP^-1.
        Vec v[64];
        for (int n = 0; n < 64; ++n) {
            const int from = kDesIpInverse[n];
            v[Slot(n)] = from < 32 ? r[from] : l[from - 32];
        }
        TransposeBits<Ops>(v);
        Block64 plain[kGroup];
        for (std::size_t k = 0; k < 64; ++k) Ops::Store(plain + Ops::kKeys * k, v[k]);
        for (std::size_t key = 0; key < kGroup; ++key) out[key * m + b] = plain[key];
        WipeSearchState(v, sizeof v);
    }
    WipeSearchState(cd, sizeof cd);
}

// What a test asks of the plaintext, made once for all its groups: the
// block's halves after IP, and for each mask the registers of L16 and R16
// whose bits it tests, each with the chain's bit that it is XORed with.
template <class Ops>
struct DesTestPlan {
    struct Bit {
        std::uint8_t from;  // kDesIpInverse's index into (R16, L16)
        bool flip;
    };
    struct Checks {
        std::array<Bit, 64> bits;
        std::size_t fromL = 0;  // bits[0, fromL) come from L16, the rest from R16
        std::size_t count = 0;
    };
    typename Ops::Vec l[32], r[32];
    Checks strict, loose;
    bool looseAsked = false;
};

// The bits that `mask` tests, those of L16 first (the fifteenth round's
// output, tested before the sixteenth is run).
template <class Ops>
[[gnu::always_inline]] inline void DesTestPlanChecks(typename DesTestPlan<Ops>::Checks& checks, std::uint64_t mask,
                                                     std::uint64_t chain)
{
    checks.count = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int n = 0; n < 64; ++n) {
            const int from = kDesIpInverse[n];
            if ((from >= 32) != (pass == 0) || !(mask >> Slot(n) & 1)) continue;
            checks.bits[checks.count++] = {std::uint8_t(from), (chain >> Slot(n) & 1) != 0};
        }
        if (pass == 0) checks.fromL = checks.count;
    }
}

// The lanes where some tested bit of the plaintext is set, of the checks
// [begin, end), ORed into `fail`.
template <class Ops>
[[gnu::always_inline]] inline void DesSearchFailures(const typename Ops::Vec* l, const typename Ops::Vec* r,
                                                     const typename DesTestPlan<Ops>::Checks& checks, std::size_t begin,
                                                     std::size_t end, const typename Ops::Vec& ones,
                                                     typename Ops::Vec& fail)
{
    for (std::size_t i = begin; i < end; ++i) {
        const auto b = checks.bits[i];
        typename Ops::Vec bit = b.from < 32 ? r[b.from] : l[b.from - 32];
        if (b.flip) Ops::Xor(bit, bit, ones);
        Ops::Or(fail, fail, bit);
    }
}

// DesTestPath's test over one group. After fifteen rounds half of the
// plaintext is known (L16); where no key passes `strict` on it and nothing
// asks for `loose`, the sixteenth round is left out.
template <class Ops>
[[gnu::always_inline]] inline void DesTestGroup(const DesTestPlan<Ops>& plan, const DesKeyBytes* keys,
                                                typename Ops::Vec* cd, std::uint8_t* out)
{
    using Vec = typename Ops::Vec;
    constexpr std::size_t kGroup = 64 * Ops::kKeys;
    DesSearchKeys<Ops>(keys, cd);
    Vec ones, failStrict, failLoose;
    Ops::Broadcast64(ones, ~std::uint64_t{0});
    Ops::Broadcast64(failStrict, 0);
    Ops::Broadcast64(failLoose, 0);
    Vec l[32], r[32];
    for (int i = 0; i < 32; ++i) {
        l[i] = plan.l[i];
        r[i] = plan.r[i];
    }
    // One round's code in the loop, the halves' roles exchanged: four rounds
    // written out outgrew the decoded-instruction cache.
    Vec* half = l;
    Vec* in = r;
    for (int round = 0; round < 15; ++round) {
        DesSearchRound<Ops>(half, in, cd, round, ones);
        std::swap(half, in);
    }
    DesSearchFailures<Ops>(l, r, plan.strict, 0, plan.strict.fromL, ones, failStrict);
    if (!plan.looseAsked && Ops::AllOnes(failStrict)) {
        // No key of the group passes: the common case, by far.
        for (std::size_t key = 0; key < kGroup; ++key) out[key] = 0;
        return;
    }
    DesSearchFailures<Ops>(l, r, plan.loose, 0, plan.loose.fromL, ones, failLoose);
    DesSearchRound<Ops>(r, l, cd, 15, ones);
    DesSearchFailures<Ops>(l, r, plan.strict, plan.strict.fromL, plan.strict.count, ones, failStrict);
    DesSearchFailures<Ops>(l, r, plan.loose, plan.loose.fromL, plan.loose.count, ones, failLoose);
    auto word = [](const Block64& b) { return b.w[0] | std::uint64_t(b.w[1]) << 32; };
    Block64 strictLanes[Ops::kKeys], looseLanes[Ops::kKeys];
    Ops::Store(strictLanes, failStrict);
    Ops::Store(looseLanes, plan.looseAsked ? failLoose : failStrict);
    for (std::size_t key = 0; key < kGroup; ++key) {
        const std::size_t lane = key % Ops::kKeys, bit = key / Ops::kKeys;
        out[key] = std::uint8_t((~word(strictLanes[lane]) >> bit & 1) | (~word(looseLanes[lane]) >> bit & 1) << 1);
    }
}

// DesTestPath's test: the plan made once, then whole groups, a shorter
// tail padded in a copy.
template <class Ops>
[[gnu::always_inline]] inline void DesTestInGroups(const DesKeyBytes* keys, std::size_t n, const Block64& block,
                                                   const Block64& chain, const Block64& strict, const Block64& loose,
                                                   std::uint8_t* out)
{
    constexpr std::size_t kGroup = 64 * Ops::kKeys;
    auto word = [](const Block64& b) { return b.w[0] | std::uint64_t(b.w[1]) << 32; };
    DesTestPlan<Ops> plan;
    DesSearchHalves<Ops>(block, plan.l, plan.r);
    DesTestPlanChecks<Ops>(plan.strict, word(strict), word(chain));
    DesTestPlanChecks<Ops>(plan.loose, word(loose), word(chain));
    plan.looseAsked = word(loose) != 0;
    typename Ops::Vec cd[112];
    std::size_t k = 0;
    for (; k + kGroup <= n; k += kGroup) DesTestGroup<Ops>(plan, keys + k, cd, out + k);
    if (k < n) {
        DesKeyBytes tail[kGroup] = {};
        std::uint8_t flags[kGroup];
        for (std::size_t i = k; i < n; ++i) tail[i - k] = keys[i];
        DesTestGroup<Ops>(plan, tail, cd, flags);
        for (std::size_t i = k; i < n; ++i) out[i] = flags[i - k];
        WipeSearchState(tail, sizeof tail);
    }
    // The key schedules of the last group; each group overwrites the one before.
    WipeSearchState(cd, sizeof cd);
}

}  // namespace zarvelo::detail
