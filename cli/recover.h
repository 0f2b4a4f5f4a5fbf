#pragma once

// zarvelo-cli recover: the search for a forgotten key, from a word list or a
// mask, over the files given, on all cores, with a bar and a way to go on
// where a stopped search ended.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/command_line.h"

namespace zarvelo::cli {

// Runs the search of the call and prints a line for each file: its key as
// found, or "nicht gefunden". Returns the exit code: 0 when every key was
// found, 12 when one was not, the file's code where one could not be read.
int RunRecover(const Call& call);

// The bar's text for a terminal `width` columns wide: keys tried of how
// many, keys per second, the time left; as much of it as fits.
std::string RecoverProgressLine(std::uint64_t tried, std::optional<std::uint64_t> total, double fraction,
                                double perSecond, std::optional<std::chrono::seconds> left, int width);

// The same in full, for the line SIGUSR1 asks for.
std::string RecoverStatus(std::uint64_t tried, std::optional<std::uint64_t> total, double fraction, double perSecond,
                          std::optional<std::chrono::seconds> left);

// A count as people read it: 12.345, 1,23 Mio., 4,56 Mrd.
std::string CountText(std::uint64_t n);

}  // namespace zarvelo::cli
