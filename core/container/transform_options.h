#pragma once

#include "core/files/file_options.h"

namespace zarvelo {

class RandomSource;
class WorkerPool;

// What a caller may set around a transform; the defaults are the platform's
// files, the system's clock and random generator, and every core.
struct TransformOptions : FileOptions {
    RandomSource* random = nullptr;
    // Threads for the parts of a transform that run in parallel (the CBC
    // decryption of long inputs); 0 takes every core.
    unsigned threads = 0;
    // A pool shared with other transforms running at the same time, used
    // instead of one of the transform's own; `threads` then does not count.
    WorkerPool* pool = nullptr;
};

}  // namespace zarvelo
