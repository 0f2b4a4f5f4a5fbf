// Every read, write, flush and rename of a run fails in turn, for every
// algorithm and direction, through unnamed and named temporary files: each time the run must fail with the right text,
// keep the old target and leave no file behind.

#include <gtest/gtest.h>

#include "core/run/messages.h"
#include "core/run/run.h"
#include "tests/failing_file_layer.h"
#include "tests/test_support.h"

namespace zarvelo {
namespace {

using test::Bytes;
using test::FailingFileLayer;

const Bytes kOld = {'o', 'l', 'd'};

// A first run without failures counts the file calls; the same run is then repeated once per call,
// with that call failing. This relies on equal runs making the same calls.
TEST(FaultInjection, EveryCallFailingInTurnLosesNothing)
{
    test::TempDir dir;
    int points = 0;
    for (Algorithm a : {Algorithm::Blowfish, Algorithm::DES, Algorithm::GOST, Algorithm::IDEA, Algorithm::Loki91,
                        Algorithm::RC4}) {
        for (std::size_t n : {0, 13, 4096}) {
            test::WriteFile(dir / "plain", test::PatternBytes(n));
            RunKey key(TypedKey("Schl\xC3\xBCssel"));
            RunRequest r;
            r.key = &key;
            r.algorithm = a;
            r.policy.replace = true;
            r.source = FileRef::Path(dir / "plain");
            r.target = FileRef::Path(dir / "box");
            ASSERT_TRUE(ExecuteRun(r).Succeeded());
            // The result of this run is the source for the Decrypt cases below.
            const Bytes box = test::ReadFile(dir / "box");

            for (Direction d : {Direction::Encrypt, Direction::Decrypt})
            for (bool named : {false, true}) {
                r.direction = d;
                r.source = FileRef::Path(d == Direction::Encrypt ? dir / "plain" : dir / "box");
                r.target = FileRef::Path(dir / "target");
                // Calls count from 1, so failAt 0 matches none of them and the layer only counts.
                FailingFileLayer counter(FailingFileLayer::Op::Any, 0, 0);
                counter.unnamedTemporaries = !named;
                TransformOptions o;
                o.files = &counter;
                test::WriteFile(dir / "target", kOld);
                ASSERT_TRUE(ExecuteRun(r, o).Succeeded());
                // Without calls the loop below would be empty and the test would pass having
                // checked nothing.
                ASSERT_GT(counter.calls(), 2);

                for (int at = 1; at <= counter.calls(); ++at, ++points) {
                    test::WriteFile(dir / "target", kOld);
                    // Odd calls fail with EIO and even ones with ENOSPC, so an outcome that
                    // reported one fixed error would be noticed.
                    FailingFileLayer files(FailingFileLayer::Op::Any, at, at % 2 ? EIO : ENOSPC);
                    files.unnamedTemporaries = !named;
                    o.files = &files;
                    const RunOutcome out = ExecuteRun(r, o);
                    // The layer tells which kind of call failed. A read blames the source; a
                    // failed write, sync, rename or link blames the target.
                    const bool readFailed = files.failed() == FailingFileLayer::Op::Read;
                    EXPECT_EQ(out.result,
                              readFailed ? TransformResult::SourceNotRead : TransformResult::TargetNotWritten)
                        << int(a) << " n=" << n << " at " << at << (named ? ", named" : "");
                    EXPECT_EQ(out.message, readFailed ? messages::kSourceNotRead : messages::kTargetNotWritten);
                    EXPECT_EQ(out.error, at % 2 ? EIO : ENOSPC) << "the reason is lost";
                    EXPECT_EQ(out.caption, d == Direction::Encrypt ? messages::kCaptionEncrypt : messages::kCaptionDecrypt);
                    EXPECT_EQ(test::ReadFile(dir / "target"), kOld);
                    // The three entries are plain, box and target; a temporary file left behind
                    // would be a fourth.
                    EXPECT_EQ(dir.Entries().size(), 3u) << "left behind after a failure at call " << at;
                }
            }
        }
    }
    RecordProperty("fault_points", points);
}

}  // namespace
}  // namespace zarvelo
