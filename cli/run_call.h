#pragma once

// A checked call of zarvelo-cli carried out: the key read, the transform,
// the batch or the identification run, the outcome reported.

#include "cli/command_line.h"
#include "cli/request_runner.h"

namespace zarvelo::cli {

// Reads the key, asks `run` for each transform the call needs and reports
// on standard error what failed. Returns the exit code.
int RunCall(const Call& call, const RequestRunner& run);

}  // namespace zarvelo::cli
