#pragma once

#include <cstddef>
#include <string_view>

namespace zarvelo {

// An ASCII letter in lower case; every other byte as it is, so that the
// bytes of UTF-8 and Windows-1252 letters never change.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes equal, except that ASCII letters match regardless of case: what the
// program's own words need (algorithm names, "auto", the endings it writes),
// all of which are ASCII.
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

}  // namespace zarvelo
