#pragma once

// What zarvelo-cli says on standard error: a wrong call, a failure with its
// reason, a cancellation.

#include <string>
#include <string_view>

#include "core/run/run_outcome.h"

namespace zarvelo::cli {

inline constexpr const char* kProgram = "zarvelo-cli";

void Print(const std::string& text);

// A file's name as it may reach a terminal or a line-by-line reader: as it
// is when it holds no control character, else quoted as `ls` quotes it,
// 'y'$'\n''z', so that a name can neither forge a line nor send an escape
// sequence. Every name printed goes through here.
std::string ShownName(std::string_view name);

// Writes to standard output, through stdio's buffer. The reason of the first
// write that fails is kept for StandardOutputDelivered, since stdio drops it.
void PrintOutput(const std::string& text);

// Whether all that went to standard output arrived: every write and the final
// flush without an error (a full disk, /dev/full), and a close without one
// either (NFS reports a refused write there). `error` gets the reason.
bool StandardOutputDelivered(int& error);

// `text` (UTF-8) as a shell reads it back, the way `ls` quotes names: as it
// is where that is safe, else in single quotes, with control characters and
// bytes that are no UTF-8 as $'\xHH'. A name or a key printed so can forge
// no line and send no escape sequence to the terminal.
std::string ShellQuoted(std::string_view text);

// The message with a hint at the help of `command`, which has its options
// (the program's own help when `command` is empty). Returns kExitUsage.
int UsageError(std::string_view command, const std::string& message);

// The status line, then one line with the program's name, the message box's
// text (its caption when it has none) and, where a file failed, its name and
// the system's reason; then the box's note, if it has one, on a line of its own.
void PrintOutcome(const RunOutcome& o, const std::string& file = {});

// The refusals that name the option which would have let the run go on.
std::string TargetExistsText(const std::string& target);
std::string TargetOnlyInPlaceText(const std::string& target);

// Prints the failure of `file` (none: of no file in particular) for the
// system's error number `error` (0: none), and returns `code`.
int Fail(const std::string& message, int code, const std::string& file = {}, int error = 0);

// Says that the run was cancelled; returns the exit code for `signal`.
int Stopped(int signal);

}  // namespace zarvelo::cli
