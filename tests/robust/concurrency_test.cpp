// Many zarvelo-cli processes at once. On files of their own each makes its
// own complete result; on one target together they leave one of the
// complete results, never a mix of two, and no temporary name.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/files/chunk_pipeline.h"
#include "tests/cli/cli_runner.h"
#include "tests/robust/robust_support.h"

namespace zarvelo::test {
namespace {

// Starts every call before waiting for any.
std::vector<CliResult> RunTogether(const std::vector<CliCall>& calls)
{
    std::vector<std::unique_ptr<CliProcess>> running;
    for (const auto& call : calls) running.push_back(std::make_unique<CliProcess>(call));
    std::vector<CliResult> results;
    for (auto& p : running) results.push_back(p->Wait());
    return results;
}

CliCall Call(const char* command, Algorithm algorithm, const std::string& source, const std::string& target)
{
    CliCall c;
    c.args = {command, "--force", "-a", std::string(AlgorithmName(algorithm)), source, target};
    c.env = kKeyEnv;
    return c;
}

TEST(Concurrency, ManyProcessesOnFilesOfTheirOwn)
{
    constexpr int kProcesses = 24;
    TempDir dir;
    std::vector<Bytes> plains;
    std::vector<CliCall> encrypt, decrypt;
    for (int i = 0; i < kProcesses; ++i) {
        const Algorithm algorithm = kAllAlgorithms[std::size_t(i) % kAllAlgorithms.size()];
        const std::string n = std::to_string(i);
        plains.push_back(PatternBytes((std::size_t{64} << 10) + std::size_t(i) * 7777, std::uint32_t(i) + 1));
        WriteFile(dir / ("plain" + n), plains.back());
        encrypt.push_back(Call("encrypt", algorithm, dir / ("plain" + n), dir / ("box" + n)));
        decrypt.push_back(Call("decrypt", algorithm, dir / ("box" + n), dir / ("back" + n)));
    }
    for (const auto& r : RunTogether(encrypt)) EXPECT_TRUE(r.exited && r.code == 0) << r.code << " " << r.err;
    for (const auto& r : RunTogether(decrypt)) EXPECT_TRUE(r.exited && r.code == 0) << r.code << " " << r.err;
    for (int i = 0; i < kProcesses; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(Decrypted(kAllAlgorithms[std::size_t(i) % kAllAlgorithms.size()], kKeyText, dir / ("box" + n)), plains[std::size_t(i)]) << i;
        EXPECT_TRUE(ReadFile(dir / ("back" + n)) == plains[std::size_t(i)]) << i;
    }
    EXPECT_EQ(dir.Entries().size(), 3u * kProcesses);
}

TEST(Concurrency, ProcessesOnOneTargetLeaveOneWholeResult)
{
    // Sizes apart, so that a mix of two would show in the length as well, and
    // more than one chunk, so that the writes of the runs overlap.
    const Bytes a = PatternBytes(detail::kChunk + 1, 21), b = PatternBytes(2 * detail::kChunk + 5, 22);
    for (Algorithm algorithm : {Algorithm::IDEA, Algorithm::RC4}) {
        for (bool oldTarget : {false, true}) {
            SCOPED_TRACE(testing::Message() << AlgorithmName(algorithm) << (oldTarget ? ", old target" : ", new target"));
            TempDir dir;
            WriteFile(dir / "a", a);
            WriteFile(dir / "b", b);
            if (oldTarget) WriteFile(dir / "target", "alt");
            std::vector<CliCall> calls;
            for (int i = 0; i < 6; ++i) calls.push_back(Call("encrypt", algorithm, dir / (i % 2 ? "a" : "b"), dir / "target"));
            for (const auto& r : RunTogether(calls)) EXPECT_TRUE(r.exited && r.code == 0) << r.code << " " << r.err;

            const auto result = Decrypted(algorithm, kKeyText, dir / "target");
            ASSERT_TRUE(result);
            EXPECT_TRUE(*result == a || *result == b) << "a mix of " << result->size() << " bytes";
            EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a", "b", "target"}));
        }
    }
}

}  // namespace
}  // namespace zarvelo::test
