// How far a run is, as the command line's bar and the dialog's progress
// window both say it.

#include "core/run/progress_text.h"

#include <gtest/gtest.h>

#include <utility>

namespace zarvelo {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ProgressText, FormatsBytesTheGermanWay)
{
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1,0 KiB"},
        {1536, "1,5 KiB"},
        {(std::uint64_t{5} << 20) + (std::uint64_t{1} << 19), "5,5 MiB"},
        {std::uint64_t{3} << 30, "3,0 GiB"},
        {std::uint64_t{1} << 62, "4,0 EiB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(FormatBytes(bytes), text) << bytes;
}

TEST(ProgressText, TimeLeftFromTheRateSoFar)
{
    struct Case {
        std::uint64_t done, total;
        milliseconds elapsed;
        std::optional<seconds> left;
    };
    const Case cases[] = {
        {25, 100, milliseconds(3000), seconds(10)},  // 9 s at that rate, rounded up
        {50, 100, milliseconds(1000), seconds(2)},
        {1, 1000, milliseconds(2000), seconds(1999)},
        {100, 100, milliseconds(5000), seconds(0)},
        {120, 100, milliseconds(5000), seconds(0)},  // a source that grew
        // Nothing to tell yet: the first second, nothing done, no total.
        {50, 100, milliseconds(999), std::nullopt},
        {0, 100, milliseconds(5000), std::nullopt},
        {50, 0, milliseconds(5000), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeLeft(c.done, c.total, c.elapsed), c.left) << c.done << "/" << c.total << " after "
                                                                 << c.elapsed.count() << " ms";
}

TEST(ProgressText, FormatsTheTimeLeft)
{
    const std::pair<seconds, const char*> cases[] = {
        {seconds(0), "noch 0 s"},
        {seconds(59), "noch 59 s"},
        {seconds(60), "noch 1:00 min"},
        {seconds(187), "noch 3:07 min"},
        {seconds(3600), "noch 1:00:00 h"},
        {seconds(3729), "noch 1:02:09 h"},
        {seconds(100 * 3600), "noch 100:00:00 h"},
    };
    for (const auto& [left, text] : cases) EXPECT_EQ(FormatTimeLeft(left), text) << left.count();
}

}  // namespace
}  // namespace zarvelo
