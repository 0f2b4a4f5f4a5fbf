#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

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

// The same for a table of cases crossed with the levels: each case names
// the form a level runs (pathName), which the test's record keeps.
template <class Case>
class CaseAtEveryCpuLevel : public testing::TestWithParam<std::tuple<Case, CpuLevel>> {
protected:
    void SetUp() override
    {
        if (level() > HostCpuLevel())
            GTEST_SKIP() << "this processor has no " << CpuLevelName(level()) << " (it goes up to "
                         << CpuLevelName(HostCpuLevel()) << ")";
        testing::Test::RecordProperty("path", cipher().pathName(level()));
    }
    const Case& cipher() const { return std::get<0>(this->GetParam()); }
    CpuLevel level() const { return std::get<1>(this->GetParam()); }
};

inline std::string CpuLevelTestName(const testing::TestParamInfo<CpuLevel>& info)
{
    return std::string(CpuLevelName(info.param));
}

}  // namespace zarvelo::test

#define ZARVELO_AT_EVERY_CPU_LEVEL(Suite) \
    INSTANTIATE_TEST_SUITE_P(Cpu, Suite, testing::ValuesIn(::zarvelo::kCpuLevels), ::zarvelo::test::CpuLevelTestName)
