#pragma once

#include <string_view>

namespace zarvelo {

// The original's comparison of two paths, which a run uses to refuse the
// same file under two spellings: bytes equal, except that ASCII letters
// match regardless of case (EqualsIgnoringAsciiCase).
bool PathTextsEqual(std::string_view a, std::string_view b);

}  // namespace zarvelo
