#pragma once

#include <cstdint>
#include <span>

#include "ciphers/rc4/rc4.h"
#include "core/container/transform_options.h"
#include "core/files/file_ref.h"
#include "core/files/transform_result.h"

namespace zarvelo {

// Writes the source XOR the keystream of `state` to the target: the same
// length, no header. Encryption and decryption are this one operation.
TransformOutcome Rc4CryptFile(Rc4State& state, const FileRef& source, const FileRef& target,
                              const TransformOptions& options = {});

}  // namespace zarvelo
