#pragma once

// zarvelo-cli(1): the prose of res/zarvelo-cli.1.in around the sections
// that the declaration of the command line makes.

#include <optional>
#include <string>
#include <string_view>

namespace zarvelo::cli {

// Whether every mark of a declared text is closed (cli/commands.h).
bool MarksBalanced(std::string_view marked);

// A declared text as roff: `literal` in bold, *PLACEHOLDER* in italics, the
// rest roman. A hyphen that starts a word or stands in a literal is typed
// as it stands (\-), the others are hyphens of German words.
std::string RoffText(std::string_view marked);

// The page: every line ".\" generated: SECTION" of `source` replaced by that
// section (SYNOPSIS, OPTIONS, EXIT-STATUS or ENVIRONMENT). Returns why it
// could not be made: an unknown or missing section, a text with an open mark.
std::optional<std::string> FillManPage(std::string_view source, std::string& page);

}  // namespace zarvelo::cli
