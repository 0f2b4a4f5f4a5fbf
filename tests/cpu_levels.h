#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ciphers/cpu_level.h"

namespace zarvelo {

inline void PrintTo(CpuLevel level, std::ostream* os) { *os << CpuLevelName(level); }

}  // namespace zarvelo

namespace zarvelo::test {

// A suite run once per CPU level, each level's paths chosen explicitly, so
// that one machine tests every path it can run whatever ZARVELO_CPU says.
// Levels above the host's are skipped, and the output says so.
class AtEveryCpuLevel : public testing::TestWithParam<CpuLevel> {
protected:
    void SetUp() override
    {
        if (GetParam() > HostCpuLevel())
            GTEST_SKIP() << "this processor has no " << CpuLevelName(GetParam()) << " (it goes up to "
                         << CpuLevelName(HostCpuLevel()) << ")";
    }
    CpuLevel level() const { return GetParam(); }
};

inline std::string CpuLevelTestName(const testing::TestParamInfo<CpuLevel>& info)
{
    return std::string(CpuLevelName(info.param));
}

}  // namespace zarvelo::test

#define ZARVELO_AT_EVERY_CPU_LEVEL(Suite) \
    INSTANTIATE_TEST_SUITE_P(Cpu, Suite, testing::ValuesIn(::zarvelo::kCpuLevels), ::zarvelo::test::CpuLevelTestName)
