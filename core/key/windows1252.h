#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/key/secret_memory.h"

namespace zarvelo {

// UTF-8 to Windows-1252. Empty when the text is not valid UTF-8 or holds a
// character that Windows-1252 lacks: such a key could never have been typed
// on the original system, so no file written there opens with it.
std::optional<std::string> Utf8ToWindows1252(std::string_view utf8);

// The same into secret memory, for a key; false (and `out` empty) where the
// above gives none.
bool Utf8ToWindows1252(std::string_view utf8, SecretString& out);

// The same into `out`, with no buffer of its own: the length written, or
// none when the text does not convert or does not fit (then `out` is
// untouched).
std::optional<std::size_t> Utf8ToWindows1252(std::string_view utf8, std::span<char> out);

// Windows-1252 back to UTF-8, for showing a key as it was typed. Every byte
// has a character (the five free ones their control characters), so this
// cannot fail.
std::string Windows1252ToUtf8(std::string_view text);

}  // namespace zarvelo
