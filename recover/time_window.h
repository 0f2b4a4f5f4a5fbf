#pragma once

#include <algorithm>
#include <cstdint>
#include <ctime>

namespace zarvelo::recover {

// The calendar times a start block may hold: from 1980, the first date of
// the systems the old program ran on, to a year from now.
struct TimeWindow {
    std::uint32_t earliest = 315532800;  // 1980-01-01
    std::uint32_t latest = 0;
};

// The window for a search started now.
inline TimeWindow TimeWindowFromNow()
{
    TimeWindow w;
    const std::int64_t latest = std::int64_t(std::time(nullptr)) + 366 * 24 * 3600;
    w.latest = std::uint32_t(std::clamp<std::int64_t>(latest, w.earliest, 0xFFFFFFFF));
    return w;
}

}  // namespace zarvelo::recover
