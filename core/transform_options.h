#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace zarvelo {

class FileLayer;
class RandomSource;
class WorkerPool;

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

// What a caller may set around a transform; the defaults are the real
// file system, the system's clock and random generator, and no progress.
struct TransformOptions {
    FileLayer* files = nullptr;
    RandomSource* random = nullptr;
    ProgressFn progress;
    // Threads for the parts of a transform that run in parallel (the CBC
    // decryption of long inputs); 0 takes every core.
    unsigned threads = 0;
    // A pool shared with other transforms running at the same time, used
    // instead of one of the transform's own; `threads` then does not count.
    WorkerPool* pool = nullptr;
    // Whether the transform may start threads of its own: to read ahead and
    // write behind, and for the parallel decryption. Without, everything
    // runs in turn on the caller's thread, one chunk in memory at a time.
    bool useThreads = kThreadsAvailable;
    // The system's error number of the file call that failed the run, when
    // one did; for messages that name the reason.
    int* error = nullptr;
    // A flag that a signal handler sets to stop the run, looked at whenever
    // a read, a write or the opening of a FIFO is interrupted, and a signal
    // whose handler does not restart system calls, which the run sends its
    // own threads to interrupt a read or write that waits on a pipe. Without
    // them a stop is seen between chunks only, through `progress`.
    const std::atomic<int>* stop = nullptr;
    int wakeSignal = 0;
};

}  // namespace zarvelo
