#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/key/secret_memory.h"

namespace zarvelo::cli {

// Terminal: a key file that is a terminal, where the prompt belongs.
// Cancelled: Ctrl-D (the end of input) at the first prompt.
enum class KeyStatus { Read, Unreadable, TooLong, NoTerminal, Mismatch, Interrupted, Terminal, Cancelled };

// The longest first line taken as a key. Far more than any cipher uses, and a
// file without line ends (/dev/zero, a binary) is not read until memory runs out.
inline constexpr std::size_t kMaxKeyLine = std::size_t{16} << 20;

// The key arrives as UTF-8 in `key`, in secret memory; the caller wipes
// it. The functions wipe every other copy they make, and read through
// secret memory too.

// The first line of the file open on `fd`, without its line end (LF or
// CRLF) and without the byte-order mark that some editors put first: neither
// can be part of a key typed into a single-line field. What is not a regular
// file is read a byte at a time, so that nothing after the line is taken
// from a pipe that another reader shares. A terminal is refused: typed there
// the key would show.
KeyStatus ReadKeyLine(int fd, SecretString& key);

// Opens the named file and reads its first line as above. `error` gets the
// system's reason when the file cannot be opened or read.
KeyStatus ReadKeyFile(const std::string& path, SecretString& key, int& error);

// Asks for the key on the controlling terminal (Windows: the console) with echo off, and, when
// `confirm`, a second time to repeat it (a typing error while encrypting
// would lock the file away); an empty first answer is not asked again.
// NoTerminal when there is none to ask on.
KeyStatus PromptKey(bool confirm, SecretString& key);

// For the platforms' forms of the above (key_input_posix.cpp,
// key_input_windows.cpp):

// A first line as read, without its line end: drops a CR before it and a
// leading byte-order mark; TooLong (and wiped) beyond kMaxKeyLine.
KeyStatus FinishKeyLine(SecretString& key);

// The key from `ask`, which puts a question on the terminal and reads the
// answer; a second time to compare when `confirm`.
using AskQuestion = std::function<KeyStatus(std::string_view question, SecretString& answer)>;
KeyStatus AskForKey(bool confirm, SecretString& key, const AskQuestion& ask);

}  // namespace zarvelo::cli
