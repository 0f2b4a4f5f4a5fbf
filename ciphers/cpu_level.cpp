#include "ciphers/cpu_level.h"

#include <cstdlib>
#include <utility>

namespace zarvelo {

namespace {

CpuFeatures DetectHostFeatures()
{
    CpuFeatures has = 0;
#if defined(__x86_64__)
    has |= kCpuX86_64;
#elif defined(ZARVELO_SSE2_FORMS)
    has |= kCpuSse2 | kCpuWasmSimd128;  // WebAssembly's vectors, which the build was made for
#endif
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    // libgcc's answers include the operating system's consent (XCR0) for the
    // AVX and AVX-512 register state.
    __builtin_cpu_init();
    const std::pair<CpuFeatures, bool> features[] = {
        {kCpuSse2, __builtin_cpu_supports("sse2")},
        {kCpuAvx2, __builtin_cpu_supports("avx2")},
        {kCpuBmi1, __builtin_cpu_supports("bmi")},
        {kCpuBmi2, __builtin_cpu_supports("bmi2")},
        {kCpuAvx512F, __builtin_cpu_supports("avx512f")},
        {kCpuAvx512Bw, __builtin_cpu_supports("avx512bw")},
        {kCpuAvx512Dq, __builtin_cpu_supports("avx512dq")},
        {kCpuAvx512Vl, __builtin_cpu_supports("avx512vl")},
        {kCpuAvx512Vbmi, __builtin_cpu_supports("avx512vbmi")},
        {kCpuGfni, __builtin_cpu_supports("gfni")},
    };
    for (const auto& [feature, supported] : features) {
        if (supported) has |= feature;
    }
#endif
    return has;
}

CpuLevel DetectHostLevel()
{
    const CpuFeatures has = HostCpuFeatures();
    CpuLevel level = CpuLevel::Portable;
    for (CpuLevel l : kCpuLevels) {
        if ((CpuLevelRequires(l) & ~has) == 0) level = l;
    }
    return level;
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

CpuFeatures HostCpuFeatures()
{
    static const CpuFeatures has = DetectHostFeatures();
    return has;
}

CpuLevel HostCpuLevel()
{
    static const CpuLevel level = DetectHostLevel();
    return level;
}

CpuLevel ActiveCpuLevel()
{
    static const CpuLevel level = DecideActiveLevel();
    return level;
}

}  // namespace zarvelo
