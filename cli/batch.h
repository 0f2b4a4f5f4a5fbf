#pragma once

// zarvelo-cli encrypt|decrypt -t DIR [-r] FILE|FOLDER...: many files in one
// call, on all cores, each with the guarantees of a single run.

#include <optional>
#include <string>
#include <vector>

#include "cli/request_runner.h"
#include "core/target_name.h"
#include "core/types.h"

namespace zarvelo::cli {

struct BatchCall {
    Direction direction = Direction::Encrypt;
    std::optional<Algorithm> algorithm;  // none: each file's own, found as identify finds it
    std::vector<std::string> sources;
    std::string outputDir;
    bool recursive = false;
    bool force = false;
    bool progress = true;
};

// The target's name for a source named `name` (TargetFileName).
std::string BatchTargetName(const std::string& name, Direction direction, Algorithm algorithm);

// Runs the batch with the key text (Windows-1252), each file through `run`;
// returns the exit code. Failures are reported on standard error as they
// happen, then a summary; after a stop signal the caller says that the run
// was cancelled.
int RunBatch(const BatchCall& call, const std::string& keyText, const RequestRunner& run);

}  // namespace zarvelo::cli
