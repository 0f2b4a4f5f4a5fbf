#include "cli/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>

#include "core/run/progress_text.h"

namespace zarvelo::cli {

namespace {

constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

int TerminalWidth(int fd)
{
    winsize ws {};
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

void WriteAll(int fd, const std::string& s)
{
    const char* p = s.data();
    std::size_t left = s.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0) return;  // a bar that cannot be drawn is no failure of the run
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string ProgressBar::Line(std::uint64_t done, std::uint64_t total, int width,
                              std::optional<std::chrono::seconds> left)
{
    // Two columns for the "^C" the terminal echoes when the run is
    // interrupted, and one spare so that the cursor never wraps: a wrapped
    // line is one that "\r" cannot clear.
    const std::size_t room = width > kReservedColumns ? static_cast<std::size_t>(width - kReservedColumns) : 0;
    auto fitting = [room](std::initializer_list<std::string> forms) {
        for (const std::string& form : forms)
            if (form.size() <= room) return form;  // all ASCII: a byte is a column
        return std::string();
    };
    if (total == 0) return fitting({FormatBytes(done)});
    if (done > total) done = total;
    const int percent = static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
    char head[8];
    std::snprintf(head, sizeof head, "%3d %%", percent);
    const std::string figures = std::string(head) + "  " + FormatBytesOf(done, total);
    const std::string text = left ? figures + ", " + FormatTimeLeft(*left) : figures;
    // "[" bar "] " text, with a bar of ten at least.
    const std::size_t barWidth = room >= text.size() + 3 + 10 ? room - text.size() - 3 : 0;
    std::string withBar;
    if (barWidth > 0) {
        const auto filled = static_cast<std::size_t>(static_cast<double>(barWidth) * static_cast<double>(done) /
                                                     static_cast<double>(total));
        // Appended piece by piece: g++ 12 at -O3 sees overlapping copies in `"[" + ...` that are none.
        withBar.append(1, '[').append(filled, '#').append(barWidth - filled, '-').append("] ").append(text);
    }
    return fitting({withBar.empty() ? text : withBar, text, figures, head, std::to_string(percent) + " %"});
}

ProgressBar::ProgressBar(int fd) : fd_(fd), start_(Clock::now()) {}

void ProgressBar::Update(std::uint64_t done, std::uint64_t total)
{
    const auto now = Clock::now();
    if (now - start_ < kQuietTime) return;
    const bool finished = total != 0 && done >= total;
    if (drawn_ && now - lastDrawn_ < kRedrawEvery && !finished) return;
    std::string line(1, '\r');
    line.append(Line(done, total, TerminalWidth(fd_), TimeLeft(done, total, now - start_))).append("\x1b[K");
    WriteAll(fd_, line);
    drawn_ = true;
    lastDrawn_ = now;
}

void ProgressBar::Clear()
{
    if (!drawn_) return;
    WriteAll(fd_, "\r\x1b[K");
    drawn_ = false;
}

}  // namespace zarvelo::cli
