#pragma once

#include <optional>
#include <string>

#include "ciphers/block64.h"
#include "core/files/file_ref.h"
#include "core/container/algorithm.h"

namespace zarvelo {

// The inputs of one run. Paths are byte strings as the file system takes them;
// the key text is Windows-1252, so that files written on the original system
// open with the same typed key.
struct RunRequest {
    FileRef source;
    FileRef target;
    std::string keyText;
    Direction direction = Direction::Encrypt;
    std::optional<Algorithm> algorithm;
};

}  // namespace zarvelo
