#include "cli/progress_bar.h"

#include <gtest/gtest.h>

namespace zarvelo::cli {

namespace {

TEST(CliProgressBar, FormatsBytesTheGermanWay)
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

TEST(CliProgressBar, LineFitsTheTerminal)
{
    struct Case {
        std::uint64_t done, total;
        int width;
        std::string line;
    };
    const std::uint64_t GiB = std::uint64_t{1} << 30;
    const Case cases[] = {
        // A stream of unknown length: only the bytes.
        {1536, 0, 80, "1,5 KiB"},
        {1536, 0, 9, ""},
        // Widths that leave room for a bar of ten and the three free columns.
        {0, 100, 36, "[----------]   0 %  0 B von 100 B"},
        {50, 100, 37, "[#####-----]  50 %  50 B von 100 B"},
        {100, 100, 38, "[##########] 100 %  100 B von 100 B"},
        // Narrower: the figures without the bar, then the percentage alone,
        // then nothing rather than a line that wraps.
        {5, 10, 34, " 50 %  5 B von 10 B"},
        {5, 10, 22, " 50 %  5 B von 10 B"},
        {5, 10, 21, " 50 %"},
        {5, 10, 8, " 50 %"},
        {5, 10, 7, "50 %"},
        {5, 10, 6, ""},
        // Near the end the figures get the places, or the unit, that tell them apart.
        {2 * GiB - 40 * (GiB >> 10), 2 * GiB, 40, " 98 %  1,96 GiB von 2,00 GiB"},
        {2 * GiB - 4 * (GiB >> 10), 2 * GiB, 40, " 99 %  1,996 GiB von 2,000 GiB"},
        {2 * GiB - 512 * 1024, 2 * GiB, 40, " 99 %  2047,5 MiB von 2048,0 MiB"},
        {2 * GiB - 1, 2 * GiB, 50, " 99 %  2097151,999 KiB von 2097152,000 KiB"},
        {2 * GiB, 2 * GiB, 40, "100 %  2,0 GiB von 2,0 GiB"},
        {GiB / 2, 2 * GiB, 40, " 25 %  0,5 GiB von 2,0 GiB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressBar::Line(c.done, c.total, c.width), c.line) << c.done << "/" << c.total << " in " << c.width;
    // A wide terminal is filled but for the reserved columns, whatever the
    // figures: the echo of Ctrl+C then stays on the bar's line, which the
    // clearing at the end removes with it.
    for (const std::uint64_t done : {std::uint64_t{0}, std::uint64_t{12345}, std::uint64_t{1} << 33})
        EXPECT_EQ(ProgressBar::Line(done, std::uint64_t{1} << 33, 120).size(), 120u - ProgressBar::kReservedColumns)
            << done;
}

}  // namespace

}  // namespace zarvelo::cli
