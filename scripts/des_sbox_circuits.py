#!/usr/bin/env python3
"""Writes ciphers/des/des_sbox_circuits.h: each DES S-box as a circuit of AND,
OR, XOR and AND-NOT gates, the form bitsliced DES evaluates.

Each output bit is decomposed recursively on one input at a time (the one
that costs least), with Shannon and both Davio expansions and their special
cases, over a table of gates shared by the box's four outputs; random
trials break the ties, each output order in turn. The search is a
heuristic: it finds circuits of some 64 to 84 gates a box (72.5 on
average) where a selection tree takes 150 and the best published ones some
50. It runs for about two minutes.

  scripts/des_sbox_circuits.py > ciphers/des/des_sbox_circuits.h

The header checks every circuit against the S-box tables at compile time.
"""

import itertools
import random
import sys

# FIPS 46 S-boxes, rows by (first, last) input bit, columns by the middle four.
SBOXES = [
    [[14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7],
     [0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8],
     [4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0],
     [15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13]],
    [[15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10],
     [3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5],
     [0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15],
     [13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9]],
    [[10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8],
     [13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1],
     [13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7],
     [1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12]],
    [[7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15],
     [13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9],
     [10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4],
     [3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14]],
    [[2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9],
     [14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6],
     [4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14],
     [11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3]],
    [[12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11],
     [10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8],
     [9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6],
     [4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13]],
    [[4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1],
     [13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6],
     [1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2],
     [6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12]],
    [[13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7],
     [1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2],
     [7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8],
     [2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11]],
]

FULL = (1 << 64) - 1
AND, OR, XOR, ANDN = 0, 1, 2, 3  # ANDN(a, b) = ~a & b
OP_NAMES = ["kAnd", "kOr", "kXor", "kAndNot"]


def box_value(j, v):
    """Entry of box j at the six input bits v, first bit most significant."""
    row = (v >> 4 & 2) | (v & 1)
    return SBOXES[j][row][v >> 1 & 15]


def var(i):
    """Truth table of input i (0 the first, most significant bit of v)."""
    return sum(1 << v for v in range(64) if v >> (5 - i) & 1)


VARS = [var(i) for i in range(6)]


def cofactors(f, i):
    """f with input i at 0 and at 1, each as a function not depending on i."""
    m = VARS[i]
    shift = 1 << (5 - i)
    f1 = f & m
    f0 = f & ~m & FULL
    f1 = f1 | (f1 >> shift)
    f0 = f0 | (f0 << shift)
    return f0, f1


def support(f):
    return [i for i in range(6) if cofactors(f, i)[0] != cofactors(f, i)[1]]


class Circuit:
    def __init__(self):
        # Node 0..5 the inputs; node 6 all ones (made once, outside the box).
        self.nodes = {VARS[i]: i for i in range(6)}
        self.nodes[FULL] = 6
        self.gates = []  # (op, a, b)

    def node(self, f):
        return self.nodes.get(f)

    def add(self, op, a, b, f):
        if f in self.nodes:
            return self.nodes[f]
        self.gates.append((op, a, b))
        n = 7 + len(self.gates) - 1
        self.nodes[f] = n
        return n


def options(f):
    """The ways to make f from its cofactors on some input: (cost of the
    gates at this node, parts, combine), combine building the gate."""
    out = []
    for i in support(f):
        f0, f1 = cofactors(f, i)
        x = VARS[i]
        if f0 == 0:
            out.append((1, [f1], lambda c, n, x=x, f=f: c.add(AND, c.node(x), n[0], f)))
        if f1 == 0:
            out.append((1, [f0], lambda c, n, x=x, f=f: c.add(ANDN, c.node(x), n[0], f)))
        if f1 == FULL:
            out.append((1, [f0], lambda c, n, x=x, f=f: c.add(OR, c.node(x), n[0], f)))
        if f0 == FULL:
            nx = FULL & ~x
            out.append((1, [f1, nx], lambda c, n, f=f: c.add(OR, n[1], n[0], f)))
        if f1 == FULL & ~f0:
            out.append((1, [f0], lambda c, n, x=x, f=f: c.add(XOR, c.node(x), n[0], f)))
        g = f0 ^ f1
        out.append((2, [f0, g], lambda c, n, x=x, f=f, g=g: c.add(XOR, n[0], c.add(AND, c.node(x), n[1], x & g), f)))
        out.append((2, [f1, g], lambda c, n, x=x, f=f, g=g: c.add(XOR, n[0], c.add(ANDN, c.node(x), n[1], ~x & g & FULL), f)))
        if f0 & ~f1 == 0:
            out.append((2, [f0, f1], lambda c, n, x=x, f=f, f1=f1: c.add(OR, n[0], c.add(AND, c.node(x), n[1], x & f1), f)))
        if f1 & ~f0 == 0:
            out.append((2, [f1, f0], lambda c, n, x=x, f=f, f0=f0: c.add(OR, n[0], c.add(ANDN, c.node(x), n[1], ~x & f0 & FULL), f)))
        out.append((3, [f0, f1], lambda c, n, x=x, f=f, f0=f0, f1=f1: c.add(
            OR, c.add(ANDN, c.node(x), n[0], ~x & f0 & FULL), c.add(AND, c.node(x), n[1], x & f1), f)))
    return out


def cost(f, known, memo):
    """Gates to make f, each part made on its own (sharing not counted but
    with what `known` already holds)."""
    if f in known or f == 0:
        return 0
    if f in memo:
        return memo[f]
    best = 1 << 30
    memo[f] = best  # guards against a cycle through a part equal to f
    for here, parts, _ in options(f):
        c = here + sum(cost(p, known, memo) for p in parts)
        best = min(best, c)
    memo[f] = best
    return best


def build(c, f, memo, rng, slack):
    if f in c.nodes:
        return c.nodes[f]
    if f == 0:
        raise ValueError("constant zero never needed")
    scored = []
    for here, parts, combine in options(f):
        if 0 in parts:
            continue  # a degenerate expansion, which a cheaper case covers
        scored.append((here + sum(cost(p, c.nodes, memo) for p in parts), parts, combine))
    least = min(k for k, _, _ in scored)
    # Among the cheapest (and, with slack, the nearly cheapest) a random
    # one: the estimate does not see the sharing, and the trials do.
    near = [x for x in scored if x[0] <= least + (slack if rng.random() < 0.3 else 0)]
    _, parts, combine = rng.choice(near)
    nodes = [build(c, p, memo, rng, slack) for p in parts]
    return combine(c, nodes)


def circuit_for(j, order, rng, slack):
    outs = [sum(1 << v for v in range(64) if box_value(j, v) >> (3 - q) & 1) for q in range(4)]
    c = Circuit()
    result = [None] * 4
    for q in order:
        memo = {}
        result[q] = build(c, outs[q], memo, rng, slack)
    return c, result


def check(c, result, j):
    values = [VARS[i] for i in range(6)] + [FULL]
    for op, a, b in c.gates:
        x, y = values[a], values[b]
        values.append([x & y, x | y, x ^ y, ~x & y & FULL][op])
    for q in range(4):
        want = sum(1 << v for v in range(64) if box_value(j, v) >> (3 - q) & 1)
        assert values[result[q]] == want, (j, q)


TRIALS = 12  # random trials per output order; the seed makes the header reproducible



def main():
    best = []
    for j in range(8):
        chosen = None
        rng = random.Random(j)
        for order in itertools.permutations(range(4)):
            for trial in range(TRIALS):
                c, result = circuit_for(j, order, rng, 0 if trial == 0 else 1)
                check(c, result, j)
                if chosen is None or len(c.gates) < len(chosen[0].gates):
                    chosen = (c, result)
        best.append(chosen)
        print(f"S{j + 1}: {len(chosen[0].gates)} gates", file=sys.stderr)
    total = sum(len(c.gates) for c, _ in best)
    print(f"all: {total} gates, {total / 8:.1f} a box", file=sys.stderr)

    w = sys.stdout.write
    w("#pragma once\n\n")
    w("// Generated by scripts/des_sbox_circuits.py from the FIPS 46 S-boxes; do not edit.\n")
    w("// Each box as a circuit: nodes 0 to 5 are its six input bits (0 the first),\n")
    w("// node 6 is all ones, node 7 + g is gate g. The outputs are the nodes of the\n")
    w("// box's four output bits, the first (most significant) first.\n\n")
    w("#include <array>\n#include <cstdint>\n\n")
    w('#include "ciphers/des/des_circuit.h"\n\n')
    w("namespace zarvelo::detail {\n\n")
    for j, (c, result) in enumerate(best):
        w(f"inline constexpr DesCircuit<{len(c.gates)}> kDesS{j + 1}Circuit = {{{{{{\n")
        for op, a, b in c.gates:
            w(f"    {{{OP_NAMES[op]}, {a}, {b}}},\n")
        w(f"}}}}, {{{result[0]}, {result[1]}, {result[2]}, {result[3]}}}}};\n\n")
    w("}  // namespace zarvelo::detail\n")


if __name__ == "__main__":
    main()
