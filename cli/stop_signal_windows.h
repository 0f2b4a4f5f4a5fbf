#pragma once

// The part of the stop requests (stop_signal.h) that the console's key
// prompt needs on Windows.

namespace zarvelo::cli {

// While the key prompt has the echo off: the console input handle and the
// mode for a second Ctrl+C to give back to it before the program ends.
// Forget with a null handle.
void RestoreConsoleOnStop(void* console, unsigned long mode);

}  // namespace zarvelo::cli
