#pragma once

// A DES S-box as a circuit of two-input gates, the form in which bitsliced
// code evaluates it: one gate is one vector instruction over every lane.

#include <array>
#include <cstddef>
#include <cstdint>

#include "ciphers/des/des.h"

namespace zarvelo::detail {

enum DesGateOp : std::uint8_t { kAnd, kOr, kXor, kAndNot };  // kAndNot: ~a & b

struct DesGate {
    DesGateOp op;
    std::uint8_t a;
    std::uint8_t b;
};

// Nodes 0 to 5 are the box's input bits (0 the first, the most significant of
// the six), node 6 is all ones, node 7 + g is gate g; the outputs name the
// nodes of the four output bits, the first (most significant) first.
template <std::size_t N>
struct DesCircuit {
    std::array<DesGate, N> gates;
    std::array<std::uint8_t, 4> outputs;
};

inline constexpr std::size_t kDesCircuitInputs = 7;

// Whether the circuit computes box j of kDesSBoxes at all 64 inputs: the
// nodes evaluated on truth tables, bit v of a node's word its value at input v.
template <std::size_t N>
constexpr bool DesCircuitComputes(const DesCircuit<N>& c, int j)
{
    std::array<std::uint64_t, kDesCircuitInputs + N> node{};
    for (int i = 0; i < 6; ++i) {
        for (int v = 0; v < 64; ++v) node[i] |= std::uint64_t(v >> (5 - i) & 1) << v;
    }
    node[6] = ~std::uint64_t{0};
    for (std::size_t g = 0; g < N; ++g) {
        const DesGate& x = c.gates[g];
        if (x.a >= kDesCircuitInputs + g || x.b >= kDesCircuitInputs + g) return false;
        const std::uint64_t a = node[x.a], b = node[x.b];
        node[kDesCircuitInputs + g] = x.op == kAnd ? a & b : x.op == kOr ? a | b : x.op == kXor ? a ^ b : ~a & b;
    }
    for (int q = 0; q < 4; ++q) {
        for (int v = 0; v < 64; ++v) {
            if ((node[c.outputs[q]] >> v & 1) != std::uint64_t(kDesSBoxes[j][v] >> (3 - q) & 1)) return false;
        }
    }
    return true;
}

}  // namespace zarvelo::detail
