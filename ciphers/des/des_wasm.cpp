// DES over 128 blocks at once in the page's build, bitsliced with
// WebAssembly's 128-bit vectors: the AVX2 form (des_avx2.cpp) at half its
// width, over the same shared bitsliced round.

#include "ciphers/des/des_bitsliced.h"

#if defined(__wasm_simd128__)

#include <wasm_simd128.h>

namespace zarvelo::detail {

namespace {

inline v128_t SelectWasm(v128_t s, v128_t one, v128_t zero) { return wasm_v128_bitselect(one, zero, s); }

// LeafTable for every box, output bit and leaf.
constexpr std::array<std::array<std::array<std::uint8_t, 8>, 4>, 8> kDesLeafTables = [] {
    std::array<std::array<std::array<std::uint8_t, 8>, 4>, 8> t{};
    for (int j = 0; j < 8; ++j)
        for (int q = 0; q < 4; ++q)
            for (int h = 0; h < 8; ++h) t[j][q][h] = std::uint8_t(LeafTable(j, q, h));
    return t;
}();

// As the AVX2 form: the sixteen functions of b4 b5 made once per box, a leaf
// one selection between two of them, a tree of seven selections above.
template <int J, int Q>
inline v128_t SBoxBitWasm(const v128_t (&x)[6], const v128_t (&f)[16])
{
    v128_t leaf[8];
    for (int h = 0; h < 8; ++h) {
        const int table = kDesLeafTables[J][Q][h];
        const int low = table & 15, high = table >> 4;
        leaf[h] = wasm_v128_xor(f[low], wasm_v128_and(x[3], f[low ^ high]));
    }
    const v128_t m0 = SelectWasm(x[2], leaf[1], leaf[0]), m1 = SelectWasm(x[2], leaf[3], leaf[2]);
    const v128_t m2 = SelectWasm(x[2], leaf[5], leaf[4]), m3 = SelectWasm(x[2], leaf[7], leaf[6]);
    const v128_t n0 = SelectWasm(x[1], m1, m0), n1 = SelectWasm(x[1], m3, m2);
    return SelectWasm(x[0], n1, n0);
}

template <int J>
inline void BoxWasm(v128_t* half, const v128_t* in, const std::uint32_t* masks)
{
    v128_t x[6];
    for (int t = 0; t < 6; ++t) x[t] = wasm_v128_xor(in[kDesE[6 * J + t]], wasm_i32x4_splat(int(masks[6 * J + t])));
    // f[k] is the function of b4 b5 whose value at b4 b5 = v is bit 2 b4 + b5 of k.
    const v128_t minterm[4] = {wasm_v128_not(wasm_v128_or(x[4], x[5])), wasm_v128_andnot(x[5], x[4]),
                               wasm_v128_andnot(x[4], x[5]), wasm_v128_and(x[4], x[5])};
    v128_t f[16];
    f[0] = wasm_i32x4_splat(0);
    for (int k = 1; k < 16; ++k) f[k] = wasm_v128_or(f[k & (k - 1)], minterm[__builtin_ctz(k)]);
    for (int q = 0; q < 4; ++q) {
        v128_t& bit = half[kDesPInverse[4 * J + q]];
        switch (q) {
        case 0: bit = wasm_v128_xor(bit, SBoxBitWasm<J, 0>(x, f)); break;
        case 1: bit = wasm_v128_xor(bit, SBoxBitWasm<J, 1>(x, f)); break;
        case 2: bit = wasm_v128_xor(bit, SBoxBitWasm<J, 2>(x, f)); break;
        default: bit = wasm_v128_xor(bit, SBoxBitWasm<J, 3>(x, f)); break;
        }
    }
}

// The bitsliced operations at WebAssembly's width.
struct DesWasm {
    using Vec = v128_t;
    static void Load(Vec& r, const void* p) { r = wasm_v128_load(p); }
    static void Store(void* p, const Vec& v) { wasm_v128_store(p, v); }
    static void Broadcast64(Vec& r, std::uint64_t x) { r = wasm_i64x2_splat(std::int64_t(x)); }
    template <int S>
    static void ShiftRight64(Vec& r, const Vec& v)
    {
        r = wasm_u64x2_shr(v, S);
    }
    template <int S>
    static void ShiftLeft64(Vec& r, const Vec& v)
    {
        r = wasm_i64x2_shl(v, S);
    }
    static void Select(Vec& r, const Vec& s, const Vec& one, const Vec& zero) { r = SelectWasm(s, one, zero); }
    static void Transpose(Vec* v) { TransposeBits<DesWasm>(v); }
    template <int J>
    static void Box(Vec* half, const Vec* in, const std::uint32_t* masks)
    {
        BoxWasm<J>(half, in, masks);
    }
};

void Crypt128(const std::uint32_t* masks, Block64* blocks) { CryptGroup<DesWasm>(masks, blocks); }

}  // namespace

void DesCryptBlocksWasm(const DesKey& key, Block64* blocks, std::size_t count)
{
    InGroups<128, 32>(key, blocks, count, Crypt128);
}

}  // namespace zarvelo::detail

#endif
