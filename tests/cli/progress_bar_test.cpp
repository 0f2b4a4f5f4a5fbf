#include "cli/progress_bar.h"
#include "cli/progress_signal.h"

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace zarvelo::cli {

namespace {

TEST(CliProgressBar, LineFitsTheTerminal)
{
    struct Case {
        std::uint64_t done, total;
        int width;
        std::string line;
        std::optional<std::chrono::seconds> left = std::nullopt;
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
        // The time left, where the rate tells it, after the figures; the
        // first to go where the room is short.
        {GiB / 2, 2 * GiB, 57, "[##--------]  25 %  0,5 GiB von 2,0 GiB, noch 3:07 min",
         std::chrono::seconds(187)},
        {GiB / 2, 2 * GiB, 44, " 25 %  0,5 GiB von 2,0 GiB, noch 3:07 min", std::chrono::seconds(187)},
        {GiB / 2, 2 * GiB, 43, " 25 %  0,5 GiB von 2,0 GiB", std::chrono::seconds(187)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressBar::Line(c.done, c.total, c.width, c.left), c.line) << c.done << "/" << c.total << " in " << c.width;
    // A wide terminal is filled but for the reserved columns, whatever the
    // figures: the echo of Ctrl+C then stays on the bar's line, which the
    // clearing at the end removes with it.
    for (const std::uint64_t done : {std::uint64_t{0}, std::uint64_t{12345}, std::uint64_t{1} << 33})
        EXPECT_EQ(ProgressBar::Line(done, std::uint64_t{1} << 33, 120).size(), 120u - ProgressBar::kReservedColumns)
            << done;
}

// The lines a terminal `width` columns wide shows after `output`: text,
// carriage return, line feed and erase to end of line, with the wrap that
// terminals defer until the character after the last column.
std::vector<std::string> Screen(const std::string& output, std::size_t width)
{
    std::vector<std::string> lines(1);
    std::size_t row = 0, column = 0;
    bool wrapPending = false;
    for (std::size_t i = 0; i < output.size(); ++i) {
        const char c = output[i];
        if (c == '\r') {
            column = 0;
            wrapPending = false;
        } else if (c == '\n') {
            if (++row == lines.size()) lines.emplace_back();
            wrapPending = false;
        } else if (output.compare(i, 3, "\x1b[K") == 0) {
            lines[row].resize(std::min(lines[row].size(), column));
            i += 2;
        } else {
            if (wrapPending) {
                if (++row == lines.size()) lines.emplace_back();
                column = 0;
                wrapPending = false;
            }
            lines[row].resize(std::max(lines[row].size(), column + 1), ' ');
            lines[row][column] = c;
            if (++column == width) {
                column = width - 1;
                wrapPending = true;
            }
        }
    }
    return lines;
}

// Ctrl+C makes the terminal echo "^C" where the cursor stands, after the bar.
// The bar leaves room for it, so that clearing the line takes it away too
// instead of leaving the bar on a line of its own above the message.
// The line SIGUSR1 prints: a batch's files first, the percentage only with
// a known total, the rate only once it means something.
TEST(CliProgressBar, StatusLineForSigusr1)
{
    using std::chrono::duration;
    const std::uint64_t MiB = std::uint64_t{1} << 20;
    struct Case {
        std::uint64_t done, total;
        double seconds;
        unsigned finished, files;
        const char* line;
    };
    const Case cases[] = {
        {MiB, 4 * MiB, 2.0, 0, 0, "25 %, 1,0 MiB von 4,0 MiB, 2,0 s, 512,0 KiB/s"},
        {3 * MiB, 0, 1.5, 0, 0, "3,0 MiB, 1,5 s, 2,0 MiB/s"},
        {0, 0, 0.04, 0, 0, "0 B, 0,0 s"},
        {4 * MiB, 4 * MiB, 1.0, 2, 3, "2 von 3 Dateien, 100 %, 4,0 MiB von 4,0 MiB, 1,0 s, 4,0 MiB/s"},
        // More done than the total told (a source that grew): no 120 %.
        {5 * MiB, 4 * MiB, 1.0, 0, 0, "100 %, 4,0 MiB von 4,0 MiB, 1,0 s, 5,0 MiB/s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressStatus(c.done, c.total, duration<double>(c.seconds), c.finished, c.files), c.line);
}

TEST(CliProgressBar, ClearingRemovesTheBarAndTheEchoOfCtrlC)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string output;
    auto drain = [&](int timeoutMs) {
        pollfd p{fds[0], POLLIN, 0};
        char buffer[4096];
        while (::poll(&p, 1, timeoutMs) == 1) {
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            output.append(buffer, static_cast<std::size_t>(n));
            timeoutMs = 0;
        }
    };
    std::FILE* const pipe = ::fdopen(fds[1], "w");
    ASSERT_NE(pipe, nullptr);
    {
        ProgressBar bar(pipe);  // not a terminal: drawn 80 columns wide
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (output.empty() && std::chrono::steady_clock::now() < deadline) {
            bar.Update(std::uint64_t{1} << 39, std::uint64_t{3} << 39);  // wide figures
            drain(10);
        }
        ASSERT_NE(output.find('%'), std::string::npos) << "the bar never appeared";
        EXPECT_EQ(Screen(output, 80).front().size(), 80u - ProgressBar::kReservedColumns);
        output += "^C";
        bar.Clear();
        drain(0);
    }
    ::close(fds[0]);
    std::fclose(pipe);
    for (const std::string& line : Screen(output, 80)) EXPECT_EQ(line, "") << "left on the screen";
}

}  // namespace

}  // namespace zarvelo::cli
