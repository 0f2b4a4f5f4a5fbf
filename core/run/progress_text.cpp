#include "core/run/progress_text.h"

#include <cstdio>
#include <iterator>

namespace zarvelo {

namespace {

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

// Before this, a rate is mostly the start's cost (opening, the key).
constexpr auto kSettleTime = std::chrono::seconds(1);

}  // namespace

std::string FormatBytes(std::uint64_t bytes) { return FormatIn(bytes, UnitOf(bytes), 1); }

// "2,0 GiB von 2,0 GiB" at 98 % tells nothing: both figures are given in
// the total's unit with as many places as it takes to tell them apart, and
// in smaller units if three are not enough.
std::string FormatBytesOf(std::uint64_t done, std::uint64_t total)
{
    for (std::size_t unit = UnitOf(total);; --unit) {
        for (int decimals = 1; decimals <= 3; ++decimals) {
            const std::string of = FormatIn(total, unit, decimals);
            const std::string part = FormatIn(done, unit, decimals);
            if (done == total || part != of || unit == 0) return part + " von " + of;
        }
    }
}

std::optional<std::chrono::seconds> TimeLeft(std::uint64_t done, std::uint64_t total,
                                             std::chrono::steady_clock::duration elapsed)
{
    if (total == 0 || done == 0 || elapsed < kSettleTime) return std::nullopt;
    if (done >= total) return std::chrono::seconds(0);
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double left = seconds * static_cast<double>(total - done) / static_cast<double>(done);
    // Rounded up: "noch 0 s" while the run still goes would be untrue.
    return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(left) + 1);
}

std::string FormatTimeLeft(std::chrono::seconds left)
{
    const long long all = left.count() < 0 ? 0 : left.count();
    const long long h = all / 3600, m = all / 60 % 60, s = all % 60;
    char text[48];
    if (h > 0)
        std::snprintf(text, sizeof text, "noch %lld:%02lld:%02lld h", h, m, s);
    else if (m > 0)
        std::snprintf(text, sizeof text, "noch %lld:%02lld min", m, s);
    else
        std::snprintf(text, sizeof text, "noch %lld s", s);
    return text;
}

}  // namespace zarvelo
