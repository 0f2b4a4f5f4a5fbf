#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace zarvelo {

// The instruction sets the ciphers' fast paths may use, lowest first. Each
// level includes the ones below it.
//   Portable: C++ only, no vector instructions of our own and no assembly.
//   Sse2:     x86 with SSE2 (every x86-64); RC4's assembly loop.
//   Avx2:     AVX2 with BMI1 and BMI2 (x86-64-v3).
//   Avx512:   AVX-512 F, BW, DQ, VL and VBMI (Ice Lake, Zen 4 and later); a
//             processor with AVX-512 but without VBMI stays at Avx2.
enum class CpuLevel : std::uint8_t { Portable, Sse2, Avx2, Avx512 };

inline constexpr std::array<CpuLevel, 4> kCpuLevels = {CpuLevel::Portable, CpuLevel::Sse2, CpuLevel::Avx2,
                                                       CpuLevel::Avx512};

// The environment variable that lowers the level, for bug reports and tests.
inline constexpr const char* kCpuLevelVariable = "ZARVELO_CPU";

// "portable", "sse2", "avx2", "avx512".
std::string_view CpuLevelName(CpuLevel level);

// One of the names above, exactly; anything else is nullopt.
std::optional<CpuLevel> ParseCpuLevel(std::string_view name);

// The highest level this processor and operating system support; Portable
// off x86.
CpuLevel HostCpuLevel();

// Whether this processor has GFNI beside the AVX-512 of CpuLevel::Avx512
// (Ice Lake, Zen 4 and later do). Not a level of its own: a path that needs
// it asks for it beside the level, and a host without it runs that cipher's
// path of the level below.
bool HostHasAvx512Gfni();

// The level every cipher dispatches on: the host's, lowered to the value of
// ZARVELO_CPU when that names a level. An empty variable counts as unset; a
// value that names no level gives Portable, the safe choice (zarvelo-cli
// refuses such a value before it runs). Decided once, on first use; a level
// above the host's is the host's.
CpuLevel ActiveCpuLevel();

// The level a path for `wanted` may use on this host.
inline CpuLevel UsableCpuLevel(CpuLevel wanted) { return wanted < HostCpuLevel() ? wanted : HostCpuLevel(); }

// A cipher's batch transform at one level, with the name the benchmark and
// the tests show for it.
template <class Key, class Block>
struct BlockPath {
    const char* name;
    void (*crypt)(const Key& key, Block* blocks, std::size_t count);
};

// A cipher's path and the lowest level that may run it.
template <class Path>
struct LeveledPath {
    CpuLevel level;
    Path path;
};

// The first of `paths` that `level`, lowered to the host's, may run. List
// them highest level first and end with a Portable one.
template <class Path>
Path PathAtLevel(CpuLevel level, std::initializer_list<LeveledPath<Path>> paths)
{
    const CpuLevel usable = UsableCpuLevel(level);
    for (const LeveledPath<Path>& p : paths) {
        if (p.level <= usable) return p.path;
    }
    return (paths.end() - 1)->path;
}

// The path that PathFor gives for ActiveCpuLevel(), chosen on first use.
template <auto PathFor>
const auto& ActivePath()
{
    static const auto path = PathFor(ActiveCpuLevel());
    return path;
}

}  // namespace zarvelo
