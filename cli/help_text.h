#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/container/algorithm.h"

namespace zarvelo::cli {

// The help has to fit a terminal of 80 columns, and CLI11 wraps nothing.

// Columns of a UTF-8 text: one per code point, as for the German texts of
// the help (no wide or combining characters among them).
std::size_t TextColumns(std::string_view text);

// The text broken at blanks into lines of at most `width` columns, joined
// by newlines without one at the end. Existing newlines stay; a word longer
// than `width` stands alone on its line.
std::string WrapText(std::string_view text, std::size_t width);

// For a text that starts at column `indent` behind something else:
// WrapText(text, width - indent) with the lines after the first indented by
// `indent` blanks.
std::string WrapHanging(std::string_view text, std::size_t width, std::size_t indent);

// Words listed as German lists them: "a, b und c" with the conjunction
// "und", "a oder b" with "oder", "a" alone.
std::string GermanList(const std::vector<std::string>& words, std::string_view conjunction);

// An algorithm's name as the command line takes it and shows it: lower case.
std::string CommandLineName(Algorithm algorithm);

}  // namespace zarvelo::cli
