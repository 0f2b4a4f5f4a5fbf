#pragma once

#include <string>

#include "base/direction.h"
#include "core/container/algorithm.h"

namespace zarvelo {

// The target's name for a source named `name`, as every front end that
// names targets itself gives it: encryption appends "." and the algorithm's
// lower-case name; decryption removes that ending when it names the
// algorithm used and leaves a file's name ("", "." and ".." are none), and
// otherwise keeps the name.
std::string TargetFileName(const std::string& name, Direction direction, Algorithm algorithm);

}  // namespace zarvelo
