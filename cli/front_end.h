#pragma once

#include "cli/request_runner.h"

namespace zarvelo::cli {

// zarvelo-cli over the words of its command line, with `run` for every
// transform: parses and checks the call, then runs it. Returns the exit code.
int CommandLineMain(int argc, char** argv, const RequestRunner& run);

}  // namespace zarvelo::cli
