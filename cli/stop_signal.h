#pragma once

#include <signal.h>
#include <termios.h>

#include <atomic>

namespace zarvelo::cli {

// SIGHUP, SIGINT, SIGQUIT, SIGPIPE and SIGTERM ask the run to stop: the core
// sees the flag wherever it waits (a read or write interrupted by the
// signal, the open of a FIFO, the next chunk), cancels and removes what it
// wrote, and the program then exits with 128 + the signal. The handlers do
// not restart interrupted system calls, so a key prompt waiting on the
// terminal returns at once. A second signal ends the program at once, for a
// run stuck where no flag is looked at; it first removes a named temporary
// file and gives the terminal its modes back. SIGXFSZ is ignored, so that a
// file size limit is an ordinary write failure.
void InstallStopHandlers();

// The signal that asked to stop first, or 0.
int StopSignal();
const std::atomic<int>& StopFlag();

// The signals above, for blocking them around a wait.
sigset_t StopSignals();

// The signal the core sends its own threads to interrupt a blocked read or
// write; its handler does nothing.
int WakeSignal();

// While the key prompt has the echo off: the modes for the second signal to
// give back to `fd`. Forget with fd -1.
void RestoreTerminalOnSignal(int fd, const termios* modes);

}  // namespace zarvelo::cli
