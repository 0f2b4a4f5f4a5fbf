#pragma once

#include <cstddef>
#include <string>

namespace zarvelo::cli {

enum class KeyStatus { Read, Unreadable, TooLong, NoTerminal, Mismatch, Interrupted };

// The longest first line taken as a key. Far more than any cipher uses, and a
// file without line ends (/dev/zero, a binary) is not read until memory runs out.
inline constexpr std::size_t kMaxKeyLine = std::size_t{16} << 20;

// The key arrives as UTF-8 in `key`; the caller wipes it. Both functions
// wipe every other copy they make.

// The first line of the file open on `fd`, without its line end (LF or
// CRLF) and without the byte-order mark that some editors put first: neither
// can be part of a key typed into a single-line field.
KeyStatus ReadKeyLine(int fd, std::string& key);

// Opens the named file and reads its first line as above.
KeyStatus ReadKeyFile(const std::string& path, std::string& key);

// Asks for the key on the controlling terminal with echo off, and a second
// time when `confirm` (a typing error while encrypting would lock the file
// away). NoTerminal when there is none to ask on.
KeyStatus PromptKey(bool confirm, std::string& key);

}  // namespace zarvelo::cli
