#pragma once

// zarvelo-cli encrypt|decrypt -t DIR [-r] FILE|FOLDER...: many files in one
// call, on all cores, each with the guarantees of a single run.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/direction.h"
#include "cli/request_runner.h"
#include "core/container/algorithm.h"
#include "core/run/target_name.h"

namespace zarvelo::cli {

struct BatchCall {
    Direction direction = Direction::Encrypt;
    std::optional<Algorithm> algorithm;  // none: each file's own, found as identify finds it
    std::vector<std::string> sources;
    std::string outputDir;
    bool recursive = false;
    bool force = false;
    bool inPlace = false;
    bool progress = true;
};

// The target's name for a source named `name` (TargetFileName).
std::string BatchTargetName(const std::string& name, Direction direction, Algorithm algorithm);

class CommandKey;

// Runs the batch, each file through `run` with the one key, which is asked
// for once there is a file to run; returns the exit code. Failures are
// reported on standard error as they happen, then a summary, and a stop
// signal as a cancellation.
int RunBatch(const BatchCall& call, CommandKey& key, const RequestRunner& run);

}  // namespace zarvelo::cli
