#pragma once

// The parts of the stop signals (stop_signal.h) that the terminal's key
// prompt needs on Linux.

#include <signal.h>
#include <termios.h>

namespace zarvelo::cli {

// The stop signals, for blocking them around a wait.
sigset_t StopSignals();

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
