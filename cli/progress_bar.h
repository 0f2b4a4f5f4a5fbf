#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace zarvelo::cli {

// A one-line bar on a terminal, drawn from the core's progress reports. It
// stays away for the first second, so quick runs print nothing, and clears
// its line when the run ends.
class ProgressBar {
public:
    explicit ProgressBar(std::FILE* terminal);
    ~ProgressBar() { Clear(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // `total` 0: a stream of unknown length; only the bytes are shown.
    void Update(std::uint64_t done, std::uint64_t total);
    // The same for a line of the caller's, made for the terminal's width
    // when it is drawn; `finished` draws it at once.
    void Show(const std::function<std::string(int width)>& line, bool finished);
    void Clear();

    // "[####------] " and `text` for `fraction` (0 to 1) of the work, in
    // `room` columns, the bar ten at least; `text` alone where that does
    // not fit.
    static std::string WithBar(double fraction, const std::string& text, std::size_t room);

    // The line for a terminal `width` columns wide, without the carriage
    // return: as much of bar, percentage, figures and the time left as fits,
    // down to the bare percentage, or nothing at all. It leaves the last
    // kReservedColumns columns free.
    static std::string Line(std::uint64_t done, std::uint64_t total, int width,
                            std::optional<std::chrono::seconds> left = std::nullopt);
    static constexpr int kReservedColumns = 3;

private:
    using Clock = std::chrono::steady_clock;
    std::FILE* terminal_;
    Clock::time_point start_;
    Clock::time_point lastDrawn_{};
    bool drawn_ = false;
};

}  // namespace zarvelo::cli
