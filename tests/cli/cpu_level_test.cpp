// ZARVELO_CPU from outside: every golden container decrypts through
// zarvelo-cli at every level this processor has, and a value that names no
// level is refused before anything is touched.

#include <gtest/gtest.h>

#include <string>

#include "ciphers/cpu_level.h"
#include "tests/cli/cli_runner.h"
#include "tests/cpu_levels.h"
#include "tests/golden_manifest.h"
#include "tests/test_support.h"

namespace zarvelo::test {

namespace {

class CliCpuLevel : public AtEveryCpuLevel {};

ZARVELO_AT_EVERY_CPU_LEVEL(CliCpuLevel);

TEST_P(CliCpuLevel, DecryptsEveryGoldenContainer)
{
    TempDir dir;
    int seen = 0;
    for (const auto& c : ReadGoldenManifest()) {
        ++seen;
        // The key as a user types it: UTF-8 text on one line.
        const std::string keyText = c.keyFile.substr(0, c.keyFile.size() - 4) + ".keytxt";
        CliCall call;
        call.args = {"decrypt", "--force", "-a", c.algorithm, "--key-file", GoldenDir() + keyText,
                     GoldenDir() + c.cipherFile, dir / "plain"};
        call.env = {{kCpuLevelVariable, std::string(CpuLevelName(level()))}};
        const CliResult r = RunCli(call);
        ASSERT_TRUE(r.exited) << c.id;
        ASSERT_EQ(r.code, 0) << c.id << ": " << r.err;
        EXPECT_EQ(ReadFile(dir / "plain"), ReadFile(GoldenDir() + c.plainFile)) << c.id;
    }
    EXPECT_GT(seen, 0);
}

TEST(CliCpuVariable, UnknownValueIsRefusedAndEmptyCountsAsUnset)
{
    TempDir dir;
    WriteFile(dir / "quelle", "klar");
    for (const char* value : {"AVX2", "avx1024", "none", " portable"}) {
        CliCall call;
        call.args = {"encrypt", "-a", "idea", dir / "quelle", dir / "ziel"};
        call.env = {{"ZARVELO_KEY", "geheim"}, {kCpuLevelVariable, value}};
        const CliResult r = RunCli(call);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.code, 2) << value;
        EXPECT_NE(r.err.find("Unbekannter Wert von ZARVELO_CPU; erlaubt sind portable, sse2, avx2 und avx512."),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(Exists(dir / "ziel")) << value;
    }
    CliCall call;
    call.args = {"encrypt", "-a", "idea", dir / "quelle", dir / "ziel"};
    call.env = {{"ZARVELO_KEY", "geheim"}, {kCpuLevelVariable, ""}};
    const CliResult r = RunCli(call);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Exists(dir / "ziel"));
}

}  // namespace

}  // namespace zarvelo::test
