#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zarvelo::cli {

// What asks the run to stop, and how the program then ends: the core sees
// the flag wherever it waits (a read or write interrupted, the open of a
// FIFO, the next chunk), cancels and removes what it wrote, and the program
// exits with 128 + the signal, as shells count. A second request ends the
// program at once, for a run stuck where no flag is looked at; it first
// removes a named temporary file and gives the terminal its modes back. A
// request that was ignored when the program started stays ignored.
//
// On Linux (stop_signal_posix.h): SIGHUP, SIGINT, SIGQUIT, SIGPIPE and
// SIGTERM, and SIGUSR2, SIGALRM (timeout -s ALRM), SIGVTALRM, SIGPROF and
// SIGXCPU (a limit of processor time), whose default would end the program
// without cleaning up. The handlers do not restart interrupted system calls,
// so a key prompt waiting on the terminal returns at once. SIGXFSZ is
// ignored, so that a file size limit is an ordinary write failure. SIGUSR1
// prints a line of progress (progress_signal.h).
//
// On Windows: Ctrl+C and Ctrl+Break count as SIGINT (130), closing the
// console window as SIGHUP (129), logging off and shutting down as SIGTERM
// (143); the system ends the process soon after the last two, so the
// program holds it until the run has cleaned up. A blocking read of the
// main thread (the key prompt, a pipe) is cancelled by the first.
//
// Safe to call more than once.
void InstallStopHandlers();

// The signal that asked to stop first, or 0.
int StopSignal();
const std::atomic<int>& StopFlag();

// The signal the core sends its own threads to interrupt a blocked read or
// write; its handler does nothing. On Windows, where the waits are
// cancelled instead, a number other than 0 that asks for that.
int WakeSignal();

// Threads of the front end's own, each running `body`. A stop signal lands
// on whichever thread it likes, so a worker blocked in an open or a read (a
// FIFO without a writer, a stalled pipe) would wait on, the flag unseen:
// whoever waits for them wakes them (WakeBlockedThread) until they are out.
class StopAwareThreads {
public:
    StopAwareThreads(unsigned count, const std::function<void()>& body);
    ~StopAwareThreads() { Join(); }
    StopAwareThreads(const StopAwareThreads&) = delete;
    StopAwareThreads& operator=(const StopAwareThreads&) = delete;

    // Waits until `done` holds (under the lock the workers notify with) or
    // all threads are out; on a stop, wakes the ones still in. Returns whether
    // `done` held.
    bool WaitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);
    std::mutex& mutex() { return mutex_; }
    // Tells a waiter that `done` may hold now.
    void Notify() { changed_.notify_all(); }
    void Join();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> threads_;
    std::vector<bool> out_;
    unsigned running_ = 0;
};

}  // namespace zarvelo::cli
