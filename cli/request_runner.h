#pragma once

#include <functional>

#include "core/run/run.h"

namespace zarvelo::cli {

// What the command line calls for each run it asks for, a single one or a
// file of a batch: ExecuteRun in the program, and in the command-line fuzzer
// ExecuteRun stopped where its work would begin. Batches call it from
// several threads at once.
using RequestRunner =
    std::function<RunOutcome(const RunRequest& request, const TransformOptions& options, const RunEvents& events)>;

// --force replaces an existing target and writes a terminal; --in-place lets
// a target that can be written no other way be written in place.
inline TargetPolicy CommandLinePolicy(bool force, bool inPlace)
{
    return {.replace = force, .terminal = force, .inPlace = inPlace, .anyLink = force};
}

}  // namespace zarvelo::cli
