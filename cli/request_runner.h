#pragma once

#include <functional>

#include "core/run/run.h"
#include "core/files/transform_options.h"

namespace zarvelo::cli {

// What the command line calls for each transform it asks for, a single run
// or a file of a batch: ExecuteRequest in the program, a stand-in that
// writes nothing in the command-line fuzzer. Batches call it from several
// threads at once.
using RequestRunner = std::function<RunOutcome(const RunRequest& request, const TransformOptions& options)>;

}  // namespace zarvelo::cli
