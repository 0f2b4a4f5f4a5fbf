#pragma once

#include <string>
#include <string_view>

namespace zarvelo {

// The program is UTF-8 inside; the window system speaks UTF-16.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace zarvelo
