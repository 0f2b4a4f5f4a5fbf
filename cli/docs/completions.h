#pragma once

// The shells' completions of zarvelo-cli, from the declaration of its
// commands and options: commands, options, algorithm names where an
// algorithm is asked for, folders for a folder, files elsewhere.

#include <string>

#include "cli/commands.h"

namespace zarvelo::cli {

// For bash-completion, which loads it from completions/zarvelo-cli.
std::string BashCompletion(const CommandLine& line);

// For zsh's completion system, as the function _zarvelo-cli.
std::string ZshCompletion(const CommandLine& line);

}  // namespace zarvelo::cli
