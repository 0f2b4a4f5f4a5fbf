#pragma once

// DES bitsliced with one key per lane, for the key search: register i of a
// group holds bit i of every key (or of every key's block), so the key
// schedule is a choice of register, the permutations too, and each S-box is
// a circuit of gates over all lanes at once (des_sbox_circuits.h). The
// forms differ only in their vectors: 64 keys in a 64-bit word (portable),
// 256 with AVX2.
//
// The schedule is the one of DesSetKey for decryption: the halves C and D
// after PC-1, rotated left round by round (kDesDecryptShifts). Each half is
// kept twice in a row, so that a rotation by s is the same registers read
// from s on, and the rounds need no table of their own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "ciphers/des.h"
#include "ciphers/des_circuit.h"
#include "ciphers/des_sbox_circuits.h"
#include "ciphers/key_search.h"

namespace zarvelo::detail {

static_assert(DesCircuitComputes(kDesS1Circuit, 0) && DesCircuitComputes(kDesS2Circuit, 1) &&
                  DesCircuitComputes(kDesS3Circuit, 2) && DesCircuitComputes(kDesS4Circuit, 3) &&
                  DesCircuitComputes(kDesS5Circuit, 4) && DesCircuitComputes(kDesS6Circuit, 5) &&
                  DesCircuitComputes(kDesS7Circuit, 6) && DesCircuitComputes(kDesS8Circuit, 7),
              "every circuit computes its S-box");

// Where bit n of a block or key (bit 0 the most significant of byte 0) lies
// once 64 of them are transposed: at bit 8 (n / 8) + 7 - n % 8 of the
// little-endian 64-bit word.
constexpr int DesSearchSlot(int n) { return 8 * (n / 8) + 7 - n % 8; }

// The left rotation of the halves before each decryption round, counted
// from the key: the running sum of kDesDecryptShifts.
inline constexpr std::array<std::uint8_t, 16> kDesSearchRotation = [] {
    std::array<std::uint8_t, 16> s{};
    unsigned sum = 0;
    for (int r = 0; r < 16; ++r) s[r] = std::uint8_t(sum += kDesDecryptShifts[r]);
    return s;
}();

// P sends box output bit s to bit kDesSearchPInverse[s] of f.
inline constexpr std::array<std::uint8_t, 32> kDesSearchPInverse = [] {
    std::array<std::uint8_t, 32> inverse{};
    for (std::uint8_t i = 0; i < 32; ++i) inverse[kDesP[i]] = i;
    return inverse;
}();

// One exchange step of the 64 x 64 bit transpose in every 64-bit lane: the
// bits of row r in the columns with bit S set trade places with those of
// row r + S in the columns with bit S clear.
template <class Ops, int S>
[[gnu::always_inline]] inline void DesSearchTransposeStep(typename Ops::Vec* v, std::uint64_t columns)
{
    typename Ops::Vec low, high, shifted;
    Ops::Broadcast64(low, columns);
    Ops::Broadcast64(high, columns << S);
    for (int r = 0; r < 64; ++r) {
        if (r & S) continue;
        const auto a = v[r], b = v[r + S];
        Ops::template ShiftRight64<S>(shifted, a);
        Ops::Select(v[r + S], low, shifted, b);
        Ops::template ShiftLeft64<S>(shifted, b);
        Ops::Select(v[r], high, shifted, a);
    }
}

// In every lane, the 64 x 64 bit matrix whose row r is that lane of v[r],
// transposed. Its own inverse.
template <class Ops>
[[gnu::always_inline]] inline void DesSearchTranspose(typename Ops::Vec* v)
{
    DesSearchTransposeStep<Ops, 32>(v, 0x00000000FFFFFFFFu);
    DesSearchTransposeStep<Ops, 16>(v, 0x0000FFFF0000FFFFu);
    DesSearchTransposeStep<Ops, 8>(v, 0x00FF00FF00FF00FFu);
    DesSearchTransposeStep<Ops, 4>(v, 0x0F0F0F0F0F0F0F0Fu);
    DesSearchTransposeStep<Ops, 2>(v, 0x3333333333333333u);
    DesSearchTransposeStep<Ops, 1>(v, 0x5555555555555555u);
}

template <class Ops, const auto& C, std::size_t G>
[[gnu::always_inline]] inline void DesSearchGate(typename Ops::Vec* node)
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
}

template <class Ops, const auto& C, std::size_t... G>
[[gnu::always_inline]] inline void DesSearchGates(typename Ops::Vec* node, std::index_sequence<G...>)
{
    (DesSearchGate<Ops, C, G>(node), ...);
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
    DesSearchGates<Ops, Circuit>(node, std::make_index_sequence<Circuit.gates.size()>{});
    for (int q = 0; q < 4; ++q) {
        Vec& h = half[kDesSearchPInverse[4 * J + q]];
        Ops::Xor(h, h, node[Circuit.outputs[q]]);
    }
}

template <class Ops>
[[gnu::always_inline]] inline void DesSearchRound(typename Ops::Vec* half, const typename Ops::Vec* in,
                                                  const typename Ops::Vec* cd, int round,
                                                  const typename Ops::Vec& ones)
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

// The halves C and D after PC-1 of 64 x Ops::kKeys keys, each twice over:
// register i of the transposed keys holds bit i of every key, lane m's bit
// k that of key kKeys k + m.
template <class Ops>
[[gnu::always_inline]] inline void DesSearchKeys(const DesKeyBytes* keys, typename Ops::Vec* cd)
{
    typename Ops::Vec v[64];
    for (std::size_t k = 0; k < 64; ++k) Ops::Load(v[k], keys + Ops::kKeys * k);
    DesSearchTranspose<Ops>(v);
    for (int i = 0; i < 28; ++i) {
        cd[i] = cd[28 + i] = v[DesSearchSlot(kDesPc1[i])];
        cd[56 + i] = cd[84 + i] = v[DesSearchSlot(kDesPc1[28 + i])];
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
        l[i] = c >> DesSearchSlot(kDesIp[i]) & 1 ? ones : zero;
        r[i] = c >> DesSearchSlot(kDesIp[32 + i]) & 1 ? ones : zero;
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
        for (int round = 0; round < 16; round += 2) {
            DesSearchRound<Ops>(l, r, cd, round, ones);
            DesSearchRound<Ops>(r, l, cd, round + 1, ones);
        }
        // The halves are not exchanged after round 16: R16 L16 enters IP^-1.
        Vec v[64];
        for (int n = 0; n < 64; ++n) {
            const int from = kDesIpInverse[n];
            v[DesSearchSlot(n)] = from < 32 ? r[from] : l[from - 32];
        }
        DesSearchTranspose<Ops>(v);
        Block64 plain[kGroup];
        for (std::size_t k = 0; k < 64; ++k) Ops::Store(plain + Ops::kKeys * k, v[k]);
        for (std::size_t key = 0; key < kGroup; ++key) out[key * m + b] = plain[key];
        WipeSearchState(v, sizeof v);
    }
    WipeSearchState(cd, sizeof cd);
}

// The lanes where some bit of `mask` of the plaintext is set: the output
// bits n whose half (R16 when `fromR`, else L16) is `half`, XORed with
// the chain's bit, ORed together into `fail`.
template <class Ops>
[[gnu::always_inline]] inline void DesSearchFailures(const typename Ops::Vec* half, bool fromR, std::uint64_t mask,
                                                     std::uint64_t chain, typename Ops::Vec& fail)
{
    typename Ops::Vec ones;
    Ops::Broadcast64(ones, ~std::uint64_t{0});
    for (int n = 0; n < 64; ++n) {
        const int from = kDesIpInverse[n];
        if ((from < 32) != fromR || !(mask >> DesSearchSlot(n) & 1)) continue;
        typename Ops::Vec bit = half[fromR ? from : from - 32];
        if (chain >> DesSearchSlot(n) & 1) Ops::Xor(bit, bit, ones);
        Ops::Or(fail, fail, bit);
    }
}

// DesTestPath's test over one group. After fifteen rounds half of the
// plaintext is known (L16); where no key passes `strict` on it and nothing
// asks for `loose`, the sixteenth round is left out.
template <class Ops>
[[gnu::always_inline]] inline void DesTestGroup(const DesKeyBytes* keys, const Block64& block, const Block64& chain,
                                                const Block64& strict, const Block64& loose, std::uint8_t* out)
{
    using Vec = typename Ops::Vec;
    constexpr std::size_t kGroup = 64 * Ops::kKeys;
    auto word = [](const Block64& b) { return b.w[0] | std::uint64_t(b.w[1]) << 32; };
    const std::uint64_t c = word(chain), s = word(strict), o = word(loose);
    Vec cd[112];
    DesSearchKeys<Ops>(keys, cd);
    Vec ones, failStrict, failLoose;
    Ops::Broadcast64(ones, ~std::uint64_t{0});
    Ops::Broadcast64(failStrict, 0);
    Ops::Broadcast64(failLoose, 0);
    Vec l[32], r[32];
    DesSearchHalves<Ops>(block, l, r);
    for (int round = 0; round < 14; round += 2) {
        DesSearchRound<Ops>(l, r, cd, round, ones);
        DesSearchRound<Ops>(r, l, cd, round + 1, ones);
    }
    DesSearchRound<Ops>(l, r, cd, 14, ones);
    DesSearchFailures<Ops>(l, false, s, c, failStrict);
    DesSearchFailures<Ops>(l, false, o, c, failLoose);
    const bool done = o == 0 && Ops::AllOnes(failStrict);
    if (!done) {
        DesSearchRound<Ops>(r, l, cd, 15, ones);
        DesSearchFailures<Ops>(r, true, s, c, failStrict);
        DesSearchFailures<Ops>(r, true, o, c, failLoose);
    }
    Block64 strictLanes[Ops::kKeys], looseLanes[Ops::kKeys];
    Ops::Store(strictLanes, failStrict);
    Ops::Store(looseLanes, o == 0 ? failStrict : failLoose);
    for (std::size_t key = 0; key < kGroup; ++key) {
        const std::size_t lane = key % Ops::kKeys, bit = key / Ops::kKeys;
        out[key] = std::uint8_t((~word(strictLanes[lane]) >> bit & 1) | (~word(looseLanes[lane]) >> bit & 1) << 1);
    }
    WipeSearchState(cd, sizeof cd);
}

// Whole groups through `group`; a shorter tail padded in a copy.
template <std::size_t Group, class Fn>
inline void DesSearchInGroups(const DesKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m,
                              Block64* out, Fn group)
{
    std::size_t k = 0;
    for (; k + Group <= n; k += Group) group(keys + k, blocks, m, out + k * m);
    if (k == n) return;
    DesKeyBytes tail[Group] = {};
    for (std::size_t i = k; i < n; ++i) tail[i - k] = keys[i];
    // Blocks past the keys' end go to a scratch buffer of one block a key.
    constexpr std::size_t kMaxBlocks = 16;
    for (std::size_t b0 = 0; b0 < m; b0 += kMaxBlocks) {
        const std::size_t mb = std::min(kMaxBlocks, m - b0);
        Block64 scratch[Group * kMaxBlocks];
        group(tail, blocks + b0, mb, scratch);
        for (std::size_t i = k; i < n; ++i)
            for (std::size_t b = 0; b < mb; ++b) out[i * m + b0 + b] = scratch[(i - k) * mb + b];
        WipeSearchState(scratch, sizeof scratch);
    }
    WipeSearchState(tail, sizeof tail);
}

// The test over whole groups, a shorter tail padded in a copy.
template <std::size_t Group, class Fn>
inline void DesTestInGroups(const DesKeyBytes* keys, std::size_t n, Block64 block, Block64 chain, Block64 strict,
                            Block64 loose, std::uint8_t* out, Fn group)
{
    std::size_t k = 0;
    for (; k + Group <= n; k += Group) group(keys + k, block, chain, strict, loose, out + k);
    if (k == n) return;
    DesKeyBytes tail[Group] = {};
    std::uint8_t flags[Group];
    for (std::size_t i = k; i < n; ++i) tail[i - k] = keys[i];
    group(tail, block, chain, strict, loose, flags);
    for (std::size_t i = k; i < n; ++i) out[i] = flags[i - k];
    WipeSearchState(tail, sizeof tail);
}

}  // namespace zarvelo::detail
