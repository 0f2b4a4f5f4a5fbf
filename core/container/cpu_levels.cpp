/*
 * Keeps no list of its own: names and their order come from the ciphers' kCpuLevels, and
 * ParseCpuLevel decides what counts as one.
 */
#include "core/container/cpu_levels.h"

#include "ciphers/cpu_level.h"

namespace zarvelo {

const char* CpuLevelVariable() { return kCpuLevelVariable; }

std::vector<std::string_view> CpuLevelNames()
{
    std::vector<std::string_view> names;
    for (const CpuLevel level : kCpuLevels) names.push_back(CpuLevelName(level));
    return names;
}

bool IsCpuLevelName(std::string_view name) { return ParseCpuLevel(name).has_value(); }

}  // namespace zarvelo
