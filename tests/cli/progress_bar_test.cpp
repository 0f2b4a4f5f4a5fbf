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
    const Case cases[] = {
        // A stream of unknown length: only the bytes.
        {1536, 0, 80, "1,5 KiB"},
        // Widths that leave room for a bar of ten and the spare last column.
        {0, 100, 34, "[----------]   0 %  0 B von 100 B"},
        {50, 100, 35, "[#####-----]  50 %  50 B von 100 B"},
        {100, 100, 36, "[##########] 100 %  100 B von 100 B"},
        // Too narrow for a bar of ten.
        {5, 10, 32, " 50 %  5 B von 10 B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressBar::Line(c.done, c.total, c.width), c.line) << c.done << "/" << c.total << " in " << c.width;
    // A wide terminal is filled but for its last column, whatever the figures.
    for (const std::uint64_t done : {std::uint64_t{0}, std::uint64_t{12345}, std::uint64_t{1} << 33})
        EXPECT_EQ(ProgressBar::Line(done, std::uint64_t{1} << 33, 120).size(), 119u) << done;
}

}  // namespace

}  // namespace zarvelo::cli
