#pragma once

#include <cstdint>
#include <string>

namespace zarvelo {

// The result of every file transform. Stored files never carry it; only the
// run's report does. The values below -3 report faults that the original
// program let pass as success, and refusals it did not make.
enum class TransformResult : std::int32_t {
    Done = 1,
    KeyRefused = -1,
    SourceNotOpened = -2,
    TargetNotOpened = -3,
    SourceNotRead = -4,
    TargetNotWritten = -5,
    NotAContainer = -6,
    Cancelled = -7,
    // A file has the target's name, and the policy does not replace it.
    TargetExists = -8,
    // The target could be written only in place, and the policy does not allow it.
    TargetOnlyInPlace = -9,
};

// What a file transform ends with.
struct TransformOutcome {
    TransformResult result = TransformResult::Done;
    // The system's error number behind a failed open, read or write; 0 when
    // there was none.
    int error = 0;
    // Where the complete result is kept when copying it over a target that
    // could be written only in place failed midway: the target is damaged
    // then. Empty otherwise.
    std::string keptResult;

    bool Done() const { return result == TransformResult::Done; }
};

}  // namespace zarvelo
