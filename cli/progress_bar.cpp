#include "cli/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>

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

constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};

// The unit FormatBytes gives `bytes`: the largest in which it is at least 1.
std::size_t UnitOf(std::uint64_t bytes)
{
    std::size_t unit = 0;
    for (std::uint64_t rest = bytes; rest >= 1024 && unit + 1 < std::size(kUnits); rest /= 1024) ++unit;
    return unit;
}

// `bytes` in `unit` with `decimals` places and the German decimal comma.
std::string FormatIn(std::uint64_t bytes, std::size_t unit, int decimals)
{
    if (unit == 0) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes);
    for (std::size_t i = 0; i < unit; ++i) value /= 1024;
    char text[40];
    std::snprintf(text, sizeof text, "%.*f %s", decimals, value, kUnits[unit]);
    std::string s = text;
    if (const auto dot = s.find('.'); dot != std::string::npos) s[dot] = ',';
    return s;
}

// "2,0 GiB von 2,0 GiB" at 98 % tells nothing: both figures are given in
// the total's unit with as many places as it takes to tell them apart, and
// in smaller units if three are not enough.
std::string Figures(std::uint64_t done, std::uint64_t total)
{
    for (std::size_t unit = UnitOf(total);; --unit) {
        for (int decimals = 1; decimals <= 3; ++decimals) {
            const std::string of = FormatIn(total, unit, decimals);
            const std::string part = FormatIn(done, unit, decimals);
            if (done == total || part != of || unit == 0) return part + " von " + of;
        }
    }
}

}  // namespace

std::string FormatBytes(std::uint64_t bytes) { return FormatIn(bytes, UnitOf(bytes), 1); }

std::string FormatBytesOf(std::uint64_t done, std::uint64_t total) { return Figures(done, total); }

std::string ProgressBar::Line(std::uint64_t done, std::uint64_t total, int width)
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
    const std::string tail = Figures(done, total);
    const std::string text = std::string(head) + "  " + tail;
    // Appended piece by piece (WithBar): g++ 12 at -O3 sees overlapping
    // copies in `"[" + ...` that are none.
    const std::string withBar = WithBar(static_cast<double>(done) / static_cast<double>(total), text, room);
    return fitting({withBar, text, head, std::to_string(percent) + " %"});
}

ProgressBar::ProgressBar(int fd) : fd_(fd), start_(Clock::now()) {}

void ProgressBar::Update(std::uint64_t done, std::uint64_t total)
{
    Show([&](int width) { return Line(done, total, width); }, total != 0 && done >= total);
}

void ProgressBar::Show(const std::function<std::string(int width)>& text, bool finished)
{
    const auto now = Clock::now();
    if (now - start_ < kQuietTime) return;
    if (drawn_ && now - lastDrawn_ < kRedrawEvery && !finished) return;
    std::string line(1, '\r');
    line.append(text(TerminalWidth(fd_))).append("\x1b[K");
    WriteAll(fd_, line);
    drawn_ = true;
    lastDrawn_ = now;
}

std::string ProgressBar::WithBar(double fraction, const std::string& text, std::size_t room)
{
    if (room < text.size() + 3 + 10) return text;
    const std::size_t width = room - text.size() - 3;
    const auto filled = static_cast<std::size_t>(static_cast<double>(width) * std::clamp(fraction, 0.0, 1.0));
    std::string line;
    line.append(1, '[').append(filled, '#').append(width - filled, '-').append("] ").append(text);
    return line;
}

void ProgressBar::Clear()
{
    if (!drawn_) return;
    WriteAll(fd_, "\r\x1b[K");
    drawn_ = false;
}

}  // namespace zarvelo::cli
