#include "ciphers/gost/gost_lanes.h"

#if defined(__wasm_simd128__)

#include <wasm_simd128.h>

namespace zarvelo::detail {

namespace {

// Four blocks per register pair in the page's build, one block per 32-bit
// lane, two pairs side by side: the AVX2 form's substitution (gost_avx2.cpp)
// at WebAssembly's width. i8x16.swizzle looks up a sixteen-entry table and
// yields 0 for an index of 16 or more, so an index byte with its top bit set
// keeps each lookup to its own byte position, as vpshufb's does.
struct GostSwizzleTables {
    std::uint8_t low[4][16];
    std::uint8_t high[4][16];
    std::uint8_t others[4][16];  // 0x80 in the bytes of the other positions
};

constexpr GostSwizzleTables MakeSwizzleTables()
{
    GostSwizzleTables t{};
    for (unsigned j = 0; j < 4; ++j) {
        for (unsigned i = 0; i < 16; ++i) {
            t.low[j][i] = GostSBox[2 * j][i];
            t.high[j][i] = std::uint8_t(GostSBox[2 * j + 1][i] << 4);
            t.others[j][i] = i % 4 == j ? 0 : 0x80;
        }
    }
    return t;
}

alignas(16) constexpr GostSwizzleTables kGostSwizzleTables = MakeSwizzleTables();

// x ^= f(y + k): the substitution through the tables, rotated by 11.
inline void StepWasm(v128_t& x, const v128_t& y, const v128_t& k)
{
    const v128_t nibbles = wasm_i32x4_splat(0x0F0F0F0F);
    const v128_t sum = wasm_i32x4_add(y, k);
    const v128_t lo = wasm_v128_and(sum, nibbles);
    const v128_t hi = wasm_v128_and(wasm_u32x4_shr(sum, 4), nibbles);
    v128_t sub = wasm_i32x4_splat(0);
    for (int j = 0; j < 4; ++j) {
        const v128_t other = wasm_v128_load(kGostSwizzleTables.others[j]);
        const v128_t low = wasm_v128_load(kGostSwizzleTables.low[j]);
        const v128_t high = wasm_v128_load(kGostSwizzleTables.high[j]);
        sub = wasm_v128_or(sub, wasm_v128_or(wasm_i8x16_swizzle(low, wasm_v128_or(lo, other)),
                                             wasm_i8x16_swizzle(high, wasm_v128_or(hi, other))));
    }
    x = wasm_v128_xor(x, wasm_v128_or(wasm_i32x4_shl(sub, 11), wasm_u32x4_shr(sub, 21)));
}

template <int G>
inline void WasmGroups(const GostKey& key, Block64* blocks)
{
    auto* p = reinterpret_cast<std::uint8_t*>(blocks);
    v128_t a[G], b[G];
    for (int g = 0; g < G; ++g) {
        const v128_t v0 = wasm_v128_load(p + 32 * g);
        const v128_t v1 = wasm_v128_load(p + 32 * g + 16);
        b[g] = wasm_i32x4_shuffle(v0, v1, 0, 2, 4, 6);  // word 0, N2
        a[g] = wasm_i32x4_shuffle(v0, v1, 1, 3, 5, 7);  // word 1, N1
    }
    auto step = [](v128_t& x, const v128_t& y, const v128_t& k) { StepWasm(x, y, k); };
    auto broadcast = [](v128_t& r, std::uint32_t k) { r = wasm_i32x4_splat(int(k)); };
    StepGroups(key, a, b, broadcast, step);
    for (int g = 0; g < G; ++g) {
        wasm_v128_store(p + 32 * g, wasm_i32x4_shuffle(a[g], b[g], 0, 4, 1, 5));
        wasm_v128_store(p + 32 * g + 16, wasm_i32x4_shuffle(a[g], b[g], 2, 6, 3, 7));
    }
}

}  // namespace

void GostCryptBlocksWasm(const GostKey& key, Block64* blocks, std::size_t count)
{
    std::size_t n = 0;
    for (; n + 8 <= count; n += 8) WasmGroups<2>(key, blocks + n);
    for (; n + 4 <= count; n += 4) WasmGroups<1>(key, blocks + n);
    GostCryptBlocksPortable(key, blocks + n, count - n);
}

}  // namespace zarvelo::detail

#endif
