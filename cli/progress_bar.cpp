#include "cli/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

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

std::string FormatBytes(std::uint64_t bytes)
{
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    std::string s = text;
    if (const auto dot = s.find('.'); dot != std::string::npos) s[dot] = ',';
    return s;
}

std::string ProgressBar::Line(std::uint64_t done, std::uint64_t total, int width)
{
    if (total == 0) return FormatBytes(done);
    if (done > total) done = total;
    const int percent = static_cast<int>(done * 100.0 / static_cast<double>(total));
    char head[8];
    std::snprintf(head, sizeof head, "%3d %%", percent);
    const std::string tail = FormatBytes(done) + " von " + FormatBytes(total);
    // "[" bar "] " head "  " tail, and one column spare so that the cursor never wraps.
    const int barWidth = width - 1 - 5 - static_cast<int>(std::string(head).size()) - static_cast<int>(tail.size());
    if (barWidth < 10) return std::string(head) + "  " + tail;
    const int filled = static_cast<int>(static_cast<double>(barWidth) * static_cast<double>(done) /
                                        static_cast<double>(total));
    return "[" + std::string(filled, '#') + std::string(barWidth - filled, '-') + "] " + head + "  " + tail;
}

ProgressBar::ProgressBar(int fd) : fd_(fd), start_(Clock::now()) {}

void ProgressBar::Update(std::uint64_t done, std::uint64_t total)
{
    const auto now = Clock::now();
    if (now - start_ < kQuietTime) return;
    const bool finished = total != 0 && done >= total;
    if (drawn_ && now - lastDrawn_ < kRedrawEvery && !finished) return;
    WriteAll(fd_, "\r" + Line(done, total, TerminalWidth(fd_)) + "\x1b[K");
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
