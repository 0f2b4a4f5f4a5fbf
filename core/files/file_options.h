#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/files/target_policy.h"

namespace zarvelo {

class FileLayer;

// Whether this build can start threads at all. A browser page without
// shared memory (the one opened from a file, or served without cross-origin
// isolation) cannot.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
inline constexpr bool kThreadsAvailable = false;
#else
inline constexpr bool kThreadsAvailable = true;
#endif

// Told after each chunk: bytes of the source done so far and its size (0 when
// the source is a stream of unknown length). Returning false cancels the run.
using ProgressFn = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// What a caller may set around the files of a transform; the defaults are
// the platform's file layer and no progress.
struct FileOptions {
    FileLayer* files = nullptr;
    ProgressFn progress;
    // By itself a transform writes its target as the original's "wb" did:
    // replaced if it exists, in place where it can be written no other way.
    // A run passes on its front end's policy instead.
    TargetPolicy policy{.replace = true, .terminal = true, .inPlace = true, .anyLink = true};
    // Whether the transform may start threads of its own: to read ahead and
    // write behind, and for the parallel decryption. Without, everything
    // runs in turn on the caller's thread, one chunk in memory at a time.
    bool useThreads = kThreadsAvailable;
    // A flag that a signal handler sets to stop the run, looked at whenever
    // a read, a write or the opening of a FIFO is interrupted, and a signal
    // whose handler does not restart system calls, which the run sends its
    // own threads to interrupt a read or write that waits on a pipe (on
    // Windows any number but 0: the waits are cancelled instead). Without
    // them a stop is seen between chunks only, through `progress`.
    const std::atomic<int>* stop = nullptr;
    int wakeSignal = 0;
};

}  // namespace zarvelo
