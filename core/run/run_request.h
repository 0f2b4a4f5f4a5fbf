#pragma once

#include <optional>

#include "base/direction.h"
#include "core/container/algorithm.h"
#include "core/files/file_ref.h"
#include "core/files/target_policy.h"

namespace zarvelo {

class AlgorithmJudge;
class RunKey;

// The inputs of one run, as a front end has them. Paths are byte strings as
// the file system takes them; the key is asked for by the run.
struct RunRequest {
    FileRef source;
    FileRef target;
    RunKey* key = nullptr;
    Direction direction = Direction::Encrypt;
    // None: the one that `judge` finds from the source's content (decrypt
    // -a auto), or without a judge no algorithm at all, which the run reports
    // as the original did a dialog with no algorithm checked.
    std::optional<Algorithm> algorithm;
    const AlgorithmJudge* judge = nullptr;
    TargetPolicy policy;
};

}  // namespace zarvelo
