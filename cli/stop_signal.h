#pragma once

#include <signal.h>
#include <termios.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zarvelo::cli {

// SIGHUP, SIGINT, SIGQUIT, SIGPIPE and SIGTERM ask the run to stop, and so do
// SIGUSR2, SIGALRM (timeout -s ALRM), SIGVTALRM, SIGPROF and SIGXCPU (a
// limit of processor time), whose default would end the program without
// cleaning up: the core sees the flag wherever it waits (a read or write
// interrupted by the signal, the open of a FIFO, the next chunk), cancels and
// removes what it wrote, and the program then exits with 128 + the signal.
// A signal that was ignored when the program started (nohup's SIGHUP, the
// SIGINT of a script's background job) stays ignored. The handlers do not
// restart interrupted system calls, so a key prompt waiting on the terminal
// returns at once. A second signal ends the program at once, for a run stuck
// where no flag is looked at; it first removes a named temporary file and
// gives the terminal its modes back. SIGXFSZ is ignored, so that a file size
// limit is an ordinary write failure. SIGUSR1 prints a line of progress
// (progress_signal.h). Safe to call more than once.
void InstallStopHandlers();

// The signal that asked to stop first, or 0.
int StopSignal();
const std::atomic<int>& StopFlag();

// The signals above, for blocking them around a wait.
sigset_t StopSignals();

// The signal the core sends its own threads to interrupt a blocked read or
// write; its handler does nothing.
int WakeSignal();

// Threads of the front end's own, each running `body`. A stop signal lands
// on whichever thread it likes, so a worker blocked in an open or a read (a
// FIFO without a writer, a stalled pipe) would wait on, the flag unseen:
// whoever waits for them wakes them with WakeSignal() until they are out.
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

// While the key prompt has the echo off: the modes for the second signal to
// give back to `fd`. Forget with fd -1.
void RestoreTerminalOnSignal(int fd, const termios* modes);

// Ctrl+Z (SIGTSTP) while the key prompt waits: caught from CatchSuspend(true)
// to CatchSuspend(false), so that the prompt can give the terminal its modes
// back before the program stops and take the echo away again when it goes
// on. Left alone where it was ignored when the program started.
void CatchSuspend(bool on);
// True, once, when a SIGTSTP was caught since the last call.
bool TakeSuspendRequest();
// Stops the program as SIGTSTP does by default (the shell takes the
// terminal back) and returns when it is continued (fg, SIGCONT). Where the
// kernel would not stop it (an orphaned process group: no shell to continue
// it), it returns at once.
void SuspendNow();

}  // namespace zarvelo::cli
