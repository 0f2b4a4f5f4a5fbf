#pragma once

#include <cstdint>

namespace zarvelo {

// The result of every file transform. Stored files never carry it; only the
// run's report does. The values below -3 report faults that the original
// program let pass as success.
enum class TransformResult : std::int32_t {
    Done = 1,
    KeyRefused = -1,
    SourceNotOpened = -2,
    TargetNotOpened = -3,
    SourceNotRead = -4,
    TargetNotWritten = -5,
    NotAContainer = -6,
    Cancelled = -7,
};

}  // namespace zarvelo
