/*
 * Probes the processor, keeps the answers in function-local statics and derives from them the
 * level the ciphers dispatch on. Calls run one way, from ActiveCpuLevel through DecideActiveLevel
 * and HostCpuLevel to DetectHostLevel, so no static's initialiser re-enters itself. The language
 * makes each initialisation thread-safe.
 */
#include "ciphers/cpu_level.h"

#include <cstdlib>

namespace zarvelo {

namespace {

CpuLevel DetectHostLevel()
{
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    // libgcc's answers include the operating system's consent (XCR0) for the
    // AVX and AVX-512 register state.
    __builtin_cpu_init();
    // The tests climb from the lowest level and the first missing feature ends them: AVX2 without
    // BMI2 yields Sse2, whatever AVX-512 features are present.
    if (!__builtin_cpu_supports("sse2")) return CpuLevel::Portable;
    if (!(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")))
        return CpuLevel::Sse2;
    if (!(__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
          __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
          __builtin_cpu_supports("avx512vbmi")))
        return CpuLevel::Avx2;
    return CpuLevel::Avx512;
#else
    return CpuLevel::Portable;
#endif
}

bool DetectAvx512Gfni()
{
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    __builtin_cpu_init();
    // GFNI also exists on processors without AVX-512, so the level is tested too.
    return HostCpuLevel() >= CpuLevel::Avx512 && __builtin_cpu_supports("gfni");
#else
    return false;
#endif
}

CpuLevel DecideActiveLevel()
{
    const CpuLevel host = HostCpuLevel();
    const char* value = std::getenv(kCpuLevelVariable);
    if (value == nullptr || *value == '\0') return host;
    const std::optional<CpuLevel> wanted = ParseCpuLevel(value);
    if (!wanted) return CpuLevel::Portable;
    // Enumerators ascend, so the smaller one wins: on an Avx2 host, "avx512" gives Avx2 and "sse2"
    // gives Sse2.
    return *wanted < host ? *wanted : host;
}

}  // namespace

std::string_view CpuLevelName(CpuLevel level)
{
    switch (level) {
    case CpuLevel::Portable: return "portable";
    case CpuLevel::Sse2: return "sse2";
    case CpuLevel::Avx2: return "avx2";
    case CpuLevel::Avx512: return "avx512";
    }
    // Reached only by a value outside the four enumerators.
    return "portable";
}

std::optional<CpuLevel> ParseCpuLevel(std::string_view name)
{
    for (CpuLevel level : kCpuLevels) {
        // Comparing with CpuLevelName's own output keeps parsing and naming in step; case counts,
        // so "AVX2" gives nullopt.
        if (name == CpuLevelName(level)) return level;
    }
    return std::nullopt;
}

CpuLevel HostCpuLevel()
{
    static const CpuLevel level = DetectHostLevel();
    return level;
}

bool HostHasAvx512Gfni()
{
    static const bool has = DetectAvx512Gfni();
    return has;
}

CpuLevel ActiveCpuLevel()
{
    static const CpuLevel level = DecideActiveLevel();
    return level;
}

}  // namespace zarvelo
