#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Where the forms written with SSE2's intrinsics build: x86-64, and
// WebAssembly built with its 128-bit vectors (-msimd128 -msse2), onto which
// emscripten's headers map those intrinsics. The page's build chooses them
// at build time: its host has them, as every browser with WebAssembly SIMD
// does.
#if defined(__x86_64__) || (defined(__EMSCRIPTEN__) && defined(__wasm_simd128__) && defined(__SSE2__))
#define ZARVELO_SSE2_FORMS 1
#endif

namespace zarvelo {

// The instruction sets the ciphers' forms may use, lowest first. Each level
// includes the ones below it; CpuLevelAllows says exactly what each allows.
//   Portable: C++ only, no vector instructions of our own and no assembly.
//   Sse2:     x86 with SSE2 (every x86-64), and x86-64's own instructions:
//             RC4's assembly loop, IDEA's arithmetic in CBC encryption.
//   Avx2:     AVX2 with BMI1 and BMI2 (x86-64-v3).
//   Avx512:   AVX-512 F, BW, DQ, VL and VBMI (Ice Lake, Zen 4 and later), and
//             GFNI where the host has it; a processor with AVX-512 but
//             without VBMI stays at Avx2.
enum class CpuLevel : std::uint8_t { Portable, Sse2, Avx2, Avx512 };

inline constexpr std::array<CpuLevel, 4> kCpuLevels = {CpuLevel::Portable, CpuLevel::Sse2, CpuLevel::Avx2,
                                                       CpuLevel::Avx512};

// The environment variable that lowers the level, for bug reports and tests.
inline constexpr const char* kCpuLevelVariable = "ZARVELO_CPU";

// "portable", "sse2", "avx2", "avx512".
std::string_view CpuLevelName(CpuLevel level);

// One of the names above, exactly; anything else is nullopt.
std::optional<CpuLevel> ParseCpuLevel(std::string_view name);

// What a form's code uses beyond plain C++, one bit per instruction set.
// Each form states its needs in its cipher's table of forms, where the
// dispatcher checks them against the level and the host.
using CpuFeatures = std::uint32_t;
enum : CpuFeatures {
    kCpuX86_64 = 1u << 0,  // x86-64's own instructions: assembly and inline asm
    kCpuSse2 = 1u << 1,
    kCpuAvx2 = 1u << 2,
    kCpuBmi1 = 1u << 3,
    kCpuBmi2 = 1u << 4,
    kCpuAvx512F = 1u << 5,
    kCpuAvx512Bw = 1u << 6,
    kCpuAvx512Dq = 1u << 7,
    kCpuAvx512Vl = 1u << 8,
    kCpuAvx512Vbmi = 1u << 9,
    kCpuGfni = 1u << 10,
    kCpuWasmSimd128 = 1u << 11,  // WebAssembly's 128-bit vectors: the page's build (-msimd128)
};

// The sets of x86_simd.h's ZARVELO_TARGET_AVX2 and ZARVELO_TARGET_AVX512.
inline constexpr CpuFeatures kCpuAvx2Set = kCpuAvx2 | kCpuBmi1 | kCpuBmi2;
inline constexpr CpuFeatures kCpuAvx512Set =
    kCpuAvx2Set | kCpuAvx512F | kCpuAvx512Bw | kCpuAvx512Dq | kCpuAvx512Vl | kCpuAvx512Vbmi;

// What a level lets a form use, where the host has it. A level includes the
// ones below it; GFNI belongs to Avx512 without being asked of the host for
// it, x86-64's own instructions to Sse2 on x86-64 builds only, and
// WebAssembly's vectors to Sse2 on WebAssembly builds only.
constexpr CpuFeatures CpuLevelAllows(CpuLevel level)
{
    switch (level) {
    case CpuLevel::Portable: return 0;
    case CpuLevel::Sse2: return kCpuX86_64 | kCpuWasmSimd128 | kCpuSse2;
    case CpuLevel::Avx2: return kCpuX86_64 | kCpuWasmSimd128 | kCpuSse2 | kCpuAvx2Set;
    case CpuLevel::Avx512: return kCpuX86_64 | kCpuWasmSimd128 | kCpuSse2 | kCpuAvx512Set | kCpuGfni;
    }
    return 0;
}

// What a host must have for the level: what it allows, less GFNI and the
// build's own instructions (x86-64's, WebAssembly's).
constexpr CpuFeatures CpuLevelRequires(CpuLevel level)
{
    return CpuLevelAllows(level) & ~(kCpuGfni | kCpuX86_64 | kCpuWasmSimd128);
}

// What this processor and operating system support (with x86-64's own
// instructions on an x86-64 build); nothing off x86.
CpuFeatures HostCpuFeatures();

// The highest level this processor and operating system support; Portable
// off x86.
CpuLevel HostCpuLevel();

// The level every cipher dispatches on: the host's, lowered to the value of
// ZARVELO_CPU when that names a level. An empty variable counts as unset; a
// value that names no level gives Portable, the safe choice (zarvelo-cli
// refuses such a value before it runs). Decided once, on first use; a level
// above the host's is the host's.
CpuLevel ActiveCpuLevel();

// The level a path for `wanted` may use on this host.
inline CpuLevel UsableCpuLevel(CpuLevel wanted) { return wanted < HostCpuLevel() ? wanted : HostCpuLevel(); }

// A cipher's batch transform in one form, with the name the benchmark and
// the tests show for it: `group` blocks at once (a count that is a multiple
// of it leaves the form no tail to pad or hand on), using `needs`.
template <class Key, class Block>
struct BlockPath {
    const char* name;
    std::size_t group;
    CpuFeatures needs;
    void (*crypt)(const Key& key, Block* blocks, std::size_t count);
};

// The first of `paths` whose needs `level` allows and the host has. List
// them widest first and end with one that needs nothing: the plain C++ form.
template <class Path, std::size_t N>
constexpr const Path& PathAtLevel(CpuLevel level, const Path (&paths)[N])
{
    static_assert(N > 0);
    const CpuFeatures usable = CpuLevelAllows(level) & HostCpuFeatures();
    for (const Path& p : paths) {
        if ((p.needs & ~usable) == 0) return p;
    }
    return paths[N - 1];
}

// Whether the last of `paths` needs nothing, as PathAtLevel wants.
template <class Path, std::size_t N>
constexpr bool EndsInPlainForm(const Path (&paths)[N])
{
    return paths[N - 1].needs == 0;
}

// Whether `blocks` is a multiple of the group of every one of `paths`.
template <class Path, std::size_t N>
constexpr bool FillsEveryGroup(const Path (&paths)[N], std::size_t blocks)
{
    for (const Path& p : paths) {
        if (blocks % p.group != 0) return false;
    }
    return true;
}

// The path that PathFor gives for ActiveCpuLevel(), chosen on first use.
template <auto PathFor>
const auto& ActivePath()
{
    static const auto path = PathFor(ActiveCpuLevel());
    return path;
}

}  // namespace zarvelo
