#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarvelo {

// UTF-8 to Windows-1252. Empty when the text is not valid UTF-8 or holds a
// character that Windows-1252 lacks: such a key could never have been typed
// on the original system, so no file written there opens with it.
std::optional<std::string> Utf8ToWindows1252(std::string_view utf8);

}  // namespace zarvelo
