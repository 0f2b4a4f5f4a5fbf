#!/usr/bin/env python3
"""Writes ciphers/des/des_sbox_circuits.h: each DES S-box as a circuit of AND,
OR, XOR and AND-NOT gates, the form bitsliced DES evaluates.

Each output bit is split as a multiplexer on one, two or three of the box's
inputs, the same for all four outputs of a trial, so that what is left
(functions of the other inputs) is shared between the outputs; a
multiplexer costs one gate where a cofactor is constant, two where the
XOR of the cofactors or one of them covers the other, three otherwise.
Every part is first looked for among the gates made so far, then as one
gate over two of them, then as one gate over a gate made and a new one;
only where all three fail is it split again on the input that looks
cheapest. Each output is built a few times over and its cheapest build
kept; random trials vary the inputs split on, the order of the outputs
and how far an estimate's ties are broken at random, and the smallest
circuit of a box is kept: 471 gates, 45 to 65 a box (58.9 on average),
where a selection tree takes 150.

  scripts/des_sbox_circuits.py > ciphers/des/des_sbox_circuits.h

The boxes are searched in parallel, one process each (some 20 minutes on
eight cores); the seeds make the header reproducible. The header checks
every circuit against the S-box tables at compile time.
"""

import multiprocessing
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

TRIALS = 12000  # per box
BUILDS = 3  # builds of each output in a trial, the cheapest kept


def box_value(j, v):
    """Entry of box j at the six input bits v, first bit most significant."""
    row = (v >> 4 & 2) | (v & 1)
    return SBOXES[j][row][v >> 1 & 15]


def var(i):
    """Truth table of input i (0 the first, most significant bit of v)."""
    return sum(1 << v for v in range(64) if v >> (5 - i) & 1)


VARS = [var(i) for i in range(6)]


def outputs(j):
    return [sum(1 << v for v in range(64) if box_value(j, v) >> (3 - q) & 1) for q in range(4)]


def cofactors(f, i):
    """f with input i at 0 and at 1, each as a function not depending on i."""
    m = VARS[i]
    shift = 1 << (5 - i)
    f1 = f & m
    f0 = f & ~m & FULL
    return f0 | (f0 << shift), f1 | (f1 >> shift)


def support(f):
    return [i for i in range(6) if cofactors(f, i)[0] != cofactors(f, i)[1]]


class Pool:
    """The gates made so far: node 0..5 the inputs, node 6 all ones (made
    once, outside the box), node 7 + g gate g; each function made once."""

    def __init__(self):
        self.tts = list(VARS) + [FULL]
        self.gates = []
        self.index = {t: i for i, t in enumerate(self.tts)}

    def copy(self):
        p = Pool.__new__(Pool)
        p.tts, p.gates, p.index = list(self.tts), list(self.gates), dict(self.index)
        return p

    def add(self, op, a, b):
        x, y = self.tts[a], self.tts[b]
        t = [x & y, x | y, x ^ y, ~x & y & FULL][op]
        if t in self.index:
            return self.index[t]
        self.gates.append((op, a, b))
        self.tts.append(t)
        self.index[t] = len(self.tts) - 1
        return len(self.tts) - 1


# A part to make is given by the inputs where it must be one (`on`) and zero
# (`off`); elsewhere it may be either.


def find0(pool, on, off):
    for i, t in enumerate(pool.tts):
        if on & ~t == 0 and off & t == 0:
            return i
    return None


def find1(pool, on, off, rng):
    """A gate (op, a, b) over two nodes of the pool that makes the part."""
    care = on | off
    tts = pool.tts
    found = []
    masked = {}
    for i, t in enumerate(tts):
        masked.setdefault(t & care, i)
    for i, t in enumerate(tts):
        j = masked.get((on ^ t) & care)
        if j is not None and j != i:
            found.append((XOR, i, j))
            break
    cover = [i for i, t in enumerate(tts) if on & ~t == 0]
    under = [i for i, t in enumerate(tts) if off & t == 0]
    for ai in range(len(cover)):
        ta = tts[cover[ai]]
        for bi in range(ai + 1, len(cover)):
            if ta & tts[cover[bi]] & off == 0:
                found.append((AND, cover[ai], cover[bi]))
                break
        if len(found) > 1:
            break
    for ai in range(len(under)):
        ta = tts[under[ai]]
        for bi in range(ai + 1, len(under)):
            if on & ~(ta | tts[under[bi]]) == 0:
                found.append((OR, under[ai], under[bi]))
                break
        if len(found) > 2:
            break
    for a in (i for i, t in enumerate(tts) if t & on == 0):
        ta = tts[a]
        for b in cover:
            if ~ta & tts[b] & off == 0:
                found.append((ANDN, a, b))
                break
    return rng.choice(found) if found else None


def forms_with(p, on, off):
    """The parts h for which op(p, h) (or op(h, p)) makes the part."""
    out = [(XOR, (on & ~p) | (off & p), (off & ~p) | (on & p), True)]
    if on & ~p == 0:
        out.append((AND, on, off & p, True))
        out.append((ANDN, off & p, on, False))  # ~h & p
    if off & p == 0:
        out.append((OR, on & ~p, off, True))
    if on & p == 0:
        out.append((ANDN, on, off & ~p, True))  # ~p & h
    return out


def find2(pool, on, off, rng):
    """Two gates: one over a node and a new gate over two nodes."""
    plans = []
    for p, t in enumerate(pool.tts):
        for op, hon, hoff, pfirst in forms_with(t, on, off):
            g = find1(pool, hon, hoff, rng)
            if g is not None:
                plans.append((p, op, pfirst, g))
                if len(plans) >= 3:
                    return rng.choice(plans)
    return rng.choice(plans) if plans else None


def made(pool, f, rng):
    """f from the pool at no cost or one gate, else None."""
    n = pool.index.get(f)
    if n is not None:
        return n
    g = find1(pool, f, ~f & FULL, rng)
    return pool.add(*g) if g is not None else None


def quick_cost(pool, f, rng):
    if f in pool.index:
        return 0
    return 1 if find1(pool, f, ~f & FULL, rng) is not None else 3


def mux_options(u0, u1):
    """The ways to make (x ? u1 : u0): (gates here, parts, combine)."""
    d = u0 ^ u1
    out = []
    if u0 == 0:
        out.append((1, [u1], lambda p, x, n: p.add(AND, x, n[0])))
    if u1 == 0:
        out.append((1, [u0], lambda p, x, n: p.add(ANDN, x, n[0])))
    if u1 == FULL:
        out.append((1, [u0], lambda p, x, n: p.add(OR, x, n[0])))
    if d == FULL:
        out.append((1, [u0], lambda p, x, n: p.add(XOR, x, n[0])))
    out.append((2, [u0, d], lambda p, x, n: p.add(XOR, n[0], p.add(AND, x, n[1]))))
    out.append((2, [u1, d], lambda p, x, n: p.add(XOR, n[0], p.add(ANDN, x, n[1]))))
    if u0 & ~u1 == 0:
        out.append((2, [u0, u1], lambda p, x, n: p.add(OR, n[0], p.add(AND, x, n[1]))))
    if u1 & ~u0 == 0:
        out.append((2, [u1, u0], lambda p, x, n: p.add(OR, n[0], p.add(ANDN, x, n[1]))))
    if u0 == FULL:
        out.append((2, [u1], lambda p, x, n: p.add(ANDN, p.add(ANDN, n[0], x), 6)))
    out.append((3, [u0, u1], lambda p, x, n: p.add(OR, p.add(ANDN, x, n[0]), p.add(AND, x, n[1]))))
    return out


def cheapest(pool, splits, rng, temperature):
    """The option of least estimated cost, ties broken at random."""
    scored = []
    for x, u0, u1 in splits:
        for here, parts, combine in mux_options(u0, u1):
            if 0 in parts:
                continue  # a degenerate split, which a cheaper case covers
            cost = here + sum(quick_cost(pool, q, rng) for q in parts)
            scored.append((cost + rng.random() * temperature, x, parts, combine))
    return min(scored, key=lambda s: s[0])


def build_part(pool, f, rng):
    """A function of the inputs left over, shared through the pool."""
    n = made(pool, f, rng)
    if n is not None:
        return n
    plan = find2(pool, f, ~f & FULL, rng)
    if plan is not None:
        p, op, pfirst, g = plan
        h = pool.add(*g)
        return pool.add(op, p, h) if pfirst else pool.add(op, h, p)
    splits = [(i, *cofactors(f, i)) for i in support(f)]
    _, x, parts, combine = cheapest(pool, splits, rng, 1.5)
    return combine(pool, x, [build_part(pool, q, rng) for q in parts])


def build(pool, f, selectors, rng, temperature):
    n = made(pool, f, rng)
    if n is not None:
        return n
    if not selectors:
        return build_part(pool, f, rng)
    x = selectors[0]
    u0, u1 = cofactors(f, x)
    if u0 == u1:
        return build(pool, f, selectors[1:], rng, temperature)
    _, x, parts, combine = cheapest(pool, [(x, u0, u1)], rng, temperature)
    return combine(pool, x, [build(pool, q, selectors[1:], rng, temperature) for q in parts])


def prune(pool, result):
    """The gates some output needs, renumbered."""
    need = set(result)
    for k in range(len(pool.gates) - 1, -1, -1):
        if 7 + k in need:
            _, a, b = pool.gates[k]
            need.update((a, b))
    remap = {i: i for i in range(7)}
    gates = []
    for k, (op, a, b) in enumerate(pool.gates):
        if 7 + k in need:
            remap[7 + k] = 7 + len(gates)
            gates.append((op, remap[a], remap[b]))
    return gates, [remap[r] for r in result]


def trial(j, rng):
    outs = outputs(j)
    order = list(range(4))
    rng.shuffle(order)
    selectors = rng.sample(range(6), rng.choice([1, 2, 2, 2, 3]))
    temperature = rng.choice([0.5, 1.0, 2.0, 3.0])
    pool = Pool()
    result = [None] * 4
    for q in order:
        best = None
        for _ in range(BUILDS):
            attempt = pool.copy()
            n = build(attempt, outs[q], selectors, rng, temperature)
            if best is None or len(attempt.gates) < len(best[0].gates):
                best = (attempt, n)
        pool, result[q] = best
    return prune(pool, result)


def check(gates, result, j):
    values = [VARS[i] for i in range(6)] + [FULL]
    for op, a, b in gates:
        x, y = values[a], values[b]
        values.append([x & y, x | y, x ^ y, ~x & y & FULL][op])
    for q, want in enumerate(outputs(j)):
        assert values[result[q]] == want, (j, q)


def search(j):
    rng = random.Random(j)
    best = None
    for _ in range(TRIALS):
        gates, result = trial(j, rng)
        check(gates, result, j)
        if best is None or len(gates) < len(best[0]):
            best = (gates, result)
    return best


def main():
    with multiprocessing.Pool(8) as workers:
        best = workers.map(search, range(8))
    for j, (gates, _) in enumerate(best):
        print(f"S{j + 1}: {len(gates)} gates", file=sys.stderr)
    total = sum(len(g) for g, _ in best)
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
    for j, (gates, result) in enumerate(best):
        w(f"inline constexpr DesCircuit<{len(gates)}> kDesS{j + 1}Circuit = {{{{{{\n")
        for op, a, b in gates:
            w(f"    {{{OP_NAMES[op]}, {a}, {b}}},\n")
        w(f"}}}}, {{{result[0]}, {result[1]}, {result[2]}, {result[3]}}}}};\n\n")
    w("}  // namespace zarvelo::detail\n")


if __name__ == "__main__":
    main()
