// Many zarvelo-cli processes at once. On files of their own each makes its
// own complete result; on one target together they leave one of the
// complete results, never a mix of two, and no temporary name; and without
// --force, one of them makes the new target and every other is told that
// it exists, none replacing what another made.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include "core/files/chunk_pipeline.h"
#include "tests/cli/cli_runner.h"
#include "tests/fifo_feeder.h"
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

// Two runs into one new target, both surely past their start: each reads a
// FIFO that is fed until both have read more than a chunk, then ended, so
// that both reach their commit with the target still new. One makes it; the
// other ends with 11 and nothing else changed. Before, both ended with 0
// and the first result was silently lost.
TEST(Concurrency, TwoRunsIntoOneNewTargetOneWinsTheOtherIsTold)
{
    const Bytes piece = PatternBytes(1 << 16, 5);
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary files" : "unnamed temporary files");
        TempDir dir;
        std::vector<std::unique_ptr<FifoFeeder>> feeders;
        std::vector<std::unique_ptr<CliProcess>> runs;
        const char* keys[] = {"A", "B"};
        for (int i = 0; i < 2; ++i) {
            const std::string fifo = dir / ("rohr" + std::to_string(i));
            feeders.push_back(std::make_unique<FifoFeeder>(fifo, piece, FifoFeeder::kEndless));
            CliCall call;
            call.args = {"encrypt", "-q", "-a", "idea", fifo, dir / "ziel"};
            call.env = {{"ZARVELO_KEY", keys[i]}};
            if (named) call.env["ZARVELO_NO_TMPFILE"] = "1";
            runs.push_back(std::make_unique<CliProcess>(call));
        }
        for (auto& feeder : feeders) ASSERT_TRUE(feeder->WaitWritten(2 * detail::kChunk)) << "a run does not read";
        for (auto& feeder : feeders) feeder->Finish();
        std::vector<CliResult> results;
        for (auto& run : runs) results.push_back(run->Wait());

        int winner = -1;
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(results[i].exited);
            if (results[i].code == 0) {
                EXPECT_EQ(winner, -1) << "both made the target";
                winner = i;
            } else {
                EXPECT_EQ(results[i].code, 11) << results[i].err;
                EXPECT_EQ(results[i].err, "Ausführung war NICHT erfolgreich!!!\nzarvelo-cli: Die Zieldatei " +
                                              (dir / "ziel") + " gibt es schon; --force ersetzt sie.\n");
            }
        }
        ASSERT_NE(winner, -1) << "neither made the target";
        const auto plain = Decrypted(Algorithm::IDEA, keys[winner], dir / "ziel");
        ASSERT_TRUE(plain) << "the target is not the winner's container";
        ASSERT_TRUE(plain->size() >= 2 * detail::kChunk && plain->size() % piece.size() == 0) << plain->size();
        for (std::size_t at = 0; at < plain->size(); at += piece.size())
            ASSERT_TRUE(std::equal(piece.begin(), piece.end(), plain->begin() + std::ptrdiff_t(at))) << "at " << at;
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"rohr0", "rohr1", "ziel"}));
    }
}

// Two batches into one folder: every target is made by one of them, whole,
// and the other is told; the files both count as done are the targets.
// Before, two batches of 400 reported 569 to 719 done.
TEST(Concurrency, TwoBatchesIntoOneFolderMakeEachTargetOnce)
{
    constexpr int kFiles = 40;
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "quellen").c_str(), 0755), 0);
    std::vector<std::string> sources;
    for (int i = 0; i < kFiles; ++i) {
        sources.push_back(dir / ("quellen/" + std::to_string(i)));
        WriteFile(sources.back(), PatternBytes((std::size_t{48} << 10) + std::size_t(i) * 1111, std::uint32_t(i) + 1));
    }
    const char* keys[] = {"A", "B"};
    std::vector<std::unique_ptr<CliProcess>> batches;
    for (const char* key : keys) {
        CliCall call;
        call.args = {"encrypt", "-q", "-a", "idea", "-t", dir / "aus"};
        call.args.insert(call.args.end(), sources.begin(), sources.end());
        call.env = {{"ZARVELO_KEY", key}};
        batches.push_back(std::make_unique<CliProcess>(call));
    }
    int done = 0;
    for (auto& batch : batches) {
        const CliResult r = batch->Wait();
        EXPECT_TRUE(r.exited && (r.code == 0 || r.code == 14)) << r.code << " " << r.err;
        // The summary read by hand: std::regex gave up on this output under
        // qemu-arm, where its backtracking has a small stack.
        const auto summary = r.err.rfind(" verarbeitet, ");
        ASSERT_NE(summary, std::string::npos) << r.err;
        const auto lineStart = r.err.rfind('\n', summary);
        int made = -1, failed = -1;
        ASSERT_EQ(std::sscanf(r.err.c_str() + (lineStart == std::string::npos ? 0 : lineStart + 1),
                              "%d %*s verarbeitet, %d fehlgeschlagen", &made, &failed),
                  2)
            << r.err;
        done += made;
        EXPECT_EQ(made + failed, kFiles) << r.err;
        // Every failure is a target the other batch made.
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" verarbeitet, ") != std::string::npos) continue;
            EXPECT_NE(line.find(" gibt es schon; --force ersetzt sie."), std::string::npos) << line;
        }
    }
    EXPECT_EQ(done, kFiles) << "targets made twice";
    for (int i = 0; i < kFiles; ++i) {
        const std::string target = dir / ("aus/" + std::to_string(i) + ".idea");
        const auto a = Decrypted(Algorithm::IDEA, "A", target), b = Decrypted(Algorithm::IDEA, "B", target);
        const Bytes plain = ReadFile(sources[std::size_t(i)]);
        EXPECT_TRUE(a == plain || b == plain) << target << " is not whole";
    }
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir / "aus")) names.push_back(e.path().filename());
    EXPECT_EQ(names.size(), std::size_t(kFiles)) << "a temporary file is left";
}

}  // namespace
}  // namespace zarvelo::test
