#pragma once

namespace zarvelo::cli {

// SIGINT and SIGTERM ask the run to stop: the core is told through the
// progress callback, cancels and removes what it wrote, and the program then
// exits with 128 + the signal. The handlers do not restart interrupted system
// calls, so a key prompt waiting on the terminal returns at once. A second
// signal ends the program at once, for a run stuck waiting on its input.
void InstallStopHandlers();

// The signal that asked to stop first, or 0.
int StopSignal();

}  // namespace zarvelo::cli
