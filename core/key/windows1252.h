#pragma once

#include <optional>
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

}  // namespace zarvelo
