#pragma once

// The words of a zarvelo-cli call, parsed and checked before any file,
// terminal or key is touched, by the parser that the declaration of the
// commands (cli/commands.h) makes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/direction.h"
#include "core/container/algorithm.h"

namespace zarvelo::cli {

// A call that passed every check.
struct Call {
    std::string command;  // encrypt, decrypt or identify, for the hint at its help
    Direction direction = Direction::Encrypt;
    Algorithm algorithm = Algorithm::IDEA;  // the dialog's default
    std::optional<std::string> keyFile;
    bool force = false;
    bool noProgress = false;
    bool inPlace = false;                   // a target that can be written no other way, in place
    std::string source;
    std::string target;
    bool autoAlgorithm = false;             // decrypt -a auto
    bool identify = false;
    bool mime = false;                      // identify --mime
    std::optional<std::string> outputDir;   // -t: many sources, and `sources` holds them
    bool recursive = false;
    std::vector<std::string> sources;       // also identify's and recover's files
    // recover: the candidates of a word list or a mask, this machine's part
    // of them, from a number on; the algorithm's -a auto is autoAlgorithm.
    bool recover = false;
    std::optional<std::string> wordList;
    std::optional<std::string> mask;
    bool rules = false;
    std::uint64_t partIndex = 1;
    std::uint64_t partCount = 1;
    std::uint64_t skip = 0;
};

// Fills `call` from the words of the command line and returns none when it
// is to be run. Otherwise returns the exit code, after printing the help or
// the version, or saying on standard error what is wrong with the call.
std::optional<int> ParseCall(int argc, char** argv, Call& call);

}  // namespace zarvelo::cli
