#pragma once

#include <string_view>

namespace zarvelo {

// The original's comparison of two paths: bytes equal, except that ASCII
// letters match regardless of case.
bool PathTextsEqual(std::string_view a, std::string_view b);

}  // namespace zarvelo
