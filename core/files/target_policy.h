#pragma once

namespace zarvelo {

// What a run may do to its target besides writing a new file. Without
// permission to replace, an existing target is never replaced: not the one
// found when the run starts, and not one that appears while it runs.
struct TargetPolicy {
    bool replace = false;   // an existing file may be replaced
    bool terminal = false;  // a terminal may be written (the run's refusal; devices are written as they are)
    bool inPlace = false;   // a target that can be written only in place may be (its old content then at risk)
};

}  // namespace zarvelo
