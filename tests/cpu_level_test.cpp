// ZARVELO_CPU against the level the ciphers then run at, each value in a
// process of its own. Without this a variable that took no effect went
// unnoticed: the portable pass in CI would have run the host's paths.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ciphers/cpu_level.h"
#include "tests/cpu_levels.h"

extern char** environ;

namespace zarvelo {
namespace {

struct VariableCase {
    std::optional<std::string> value;  // none: not set
    CpuLevel atMost;                   // the level it runs, lowered to the host's
};

// kCpuLevelVariable unset, empty or a level's name give that level, as far
// as the host has it; anything else gives Portable (zarvelo-cli refuses such
// a value before the run; its own test holds that).
const std::vector<VariableCase> kCases = {
    {std::nullopt, CpuLevel::Avx512},
    {"", CpuLevel::Avx512},
    {"portable", CpuLevel::Portable},
    {"sse2", CpuLevel::Sse2},
    {"avx2", CpuLevel::Avx2},
    // Above the host's level wherever the host lacks AVX-512 with VBMI.
    {"avx512", CpuLevel::Avx512},
    {"AVX2", CpuLevel::Portable},
    {" avx2", CpuLevel::Portable},
    {"avx2 ", CpuLevel::Portable},
    {"avx1024", CpuLevel::Portable},
    {"none", CpuLevel::Portable},
};

std::string Shown(const std::optional<std::string>& value)
{
    return value ? std::string(kCpuLevelVariable) + "=\"" + *value + "\"" : std::string(kCpuLevelVariable) + " unset";
}

// The level the probe reports when started with this process's environment
// but `value` for the variable; nullopt if it did not run.
std::optional<std::string> ProbeLevel(const std::optional<std::string>& value)
{
    const std::string prefix = std::string(kCpuLevelVariable) + "=";
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) envStore.emplace_back(*e);
    if (value) envStore.push_back(prefix + *value);
    std::vector<char*> envp;
    for (std::string& s : envStore) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program = ZARVELO_CPU_LEVEL_PROBE;
    char* argv[] = {program.data(), nullptr};

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buffer[64];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        out.append(buffer, std::size_t(n));
    }
    ::close(fds[0]);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

TEST(CpuVariable, EachValueTakesEffectInAFreshProcess)
{
    for (const VariableCase& c : kCases) {
        const std::string expected(CpuLevelName(UsableCpuLevel(c.atMost)));
        EXPECT_EQ(ProbeLevel(c.value), expected) << Shown(c.value) << ", host " << CpuLevelName(HostCpuLevel());
    }
}

// The level of this very process, for the suite's runs under a value of the
// variable (the portable pass in CI): it is the level the table gives.
TEST(CpuVariable, ThisProcessRunsTheLevelItsVariableGives)
{
    const char* set = std::getenv(kCpuLevelVariable);
    const std::optional<std::string> value = set ? std::optional<std::string>(set) : std::nullopt;
    for (const VariableCase& c : kCases) {
        if (c.value != value) continue;
        EXPECT_EQ(ActiveCpuLevel(), UsableCpuLevel(c.atMost)) << Shown(value);
        return;
    }
    GTEST_SKIP() << Shown(value) << " is not in the table";
}

}  // namespace
}  // namespace zarvelo
