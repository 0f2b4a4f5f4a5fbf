#include "cli/progress_bar.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "cli/platform.h"
#include "core/run/progress_text.h"

namespace zarvelo::cli {

namespace {

constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// A bar that cannot be drawn is no failure of the run.
void WriteAll(std::FILE* terminal, const std::string& s)
{
    int error = 0;
    (void)WriteText(terminal, s, error);
    std::fflush(terminal);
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
    const std::string withBar = WithBar(static_cast<double>(done) / static_cast<double>(total), text, room);
    return fitting({withBar, text, figures, head, std::to_string(percent) + " %"});
}

ProgressBar::ProgressBar(std::FILE* terminal) : terminal_(terminal), start_(Clock::now()) {}

void ProgressBar::Update(std::uint64_t done, std::uint64_t total)
{
    const auto elapsed = Clock::now() - start_;
    Show([&](int width) { return Line(done, total, width, TimeLeft(done, total, elapsed)); },
         total != 0 && done >= total);
}

void ProgressBar::Show(const std::function<std::string(int width)>& text, bool finished)
{
    const auto now = Clock::now();
    if (now - start_ < kQuietTime) return;
    if (drawn_ && now - lastDrawn_ < kRedrawEvery && !finished) return;
    std::string line(1, '\r');
    line.append(text(TerminalWidth(terminal_))).append("\x1b[K");
    WriteAll(terminal_, line);
    drawn_ = true;
    lastDrawn_ = now;
}

std::string ProgressBar::WithBar(double fraction, const std::string& text, std::size_t room)
{
    if (room < text.size() + 3 + 10) return text;
    const std::size_t width = room - text.size() - 3;
    const auto filled = static_cast<std::size_t>(static_cast<double>(width) * std::clamp(fraction, 0.0, 1.0));
    // Appended piece by piece: g++ 12 at -O3 sees overlapping copies in `"[" + ...` that are none.
    std::string line;
    line.append(1, '[').append(filled, '#').append(width - filled, '-').append("] ").append(text);
    return line;
}

void ProgressBar::Clear()
{
    if (!drawn_) return;
    WriteAll(terminal_, "\r\x1b[K");
    drawn_ = false;
}

}  // namespace zarvelo::cli
