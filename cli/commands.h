#pragma once

// The commands and options of zarvelo-cli, declared once. The parser is
// built from this declaration, and so are its help, the man page's
// synopsis, options and environment, and the shells' completions
// (cli/docs/); nothing of it is written down a second time.
//
// Adding an option: a field in RawCall, a row in the options of
// TheCommandLine() (commands.cpp), its long name in the list of each command
// that takes it, and what the call does with it (command_line.cpp). Adding a
// command: a row among the commands, a CommandKind, and the check of its
// call, which the compiler asks for in the one switch over the kinds.
//
// Texts are German and may mark words for the man page: `literal` (what is
// typed as it stands, set in bold) and *PLACEHOLDER* (what stands for a
// value, in italics). The help and the completions show them without the
// marks (PlainText).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/direction.h"
#include "core/container/algorithm.h"

namespace zarvelo::cli {

// The words of a call as the parser collected them, before any check: a
// value option's values each time it was given, a switch's count, the
// positional words.
struct RawCall {
    std::vector<std::string> algorithm;
    std::vector<std::string> keyFile;
    std::vector<std::string> targetDirectory;
    int force = 0;
    int noProgress = 0;
    int inPlace = 0;
    int recursive = 0;
    int mime = 0;
    std::string source;  // empty: not given
    std::string target;
    std::vector<std::string> files;  // identify's and recover's
    std::vector<std::string> wordList;
    std::vector<std::string> mask;
    std::vector<std::string> part;
    std::vector<std::string> skip;
    int rules = 0;
};

// What a value is, for the shells to complete it.
enum class ValueKind { File, Folder, Algorithm, AlgorithmOrAuto, Text };

// -h and -V are answered by the parser itself.
enum class Builtin { None, Help, Version };

struct Option {
    char shortName = '\0';  // none: the option has its long name only
    std::string longName{};  // without the dashes
    std::optional<ValueKind> value{};  // none: a switch
    std::string valueName{};           // the placeholder of the value
    std::string help{};                // the line of --help and the completions
    std::string manual{};              // the man page's paragraph
    std::vector<std::string> RawCall::*values = nullptr;  // a value option's
    int RawCall::*count = nullptr;                        // a switch's
    Builtin builtin = Builtin::None;
};

// An option as one command takes it: the help and the value may say more
// there than elsewhere (decrypt's -a also takes auto).
struct TakenOption {
    const Option* option;
    std::string help;
    std::optional<ValueKind> value;
};

// A word of its own, or every word left.
struct Positional {
    std::string name;
    std::string help;
    std::string RawCall::*word = nullptr;
    std::vector<std::string> RawCall::*words = nullptr;
};

enum class CommandKind { Transform, Identify, Recover };

struct Command {
    std::string name;
    std::string summary;
    CommandKind kind;
    std::optional<Direction> direction;  // a transform's
    std::vector<std::string> usage;      // its forms, each after "zarvelo-cli NAME "
    std::vector<TakenOption> options;    // -h, which every command takes, first
    std::vector<Positional> positionals;
};

// An option that the program once had or that users bring from other tools:
// refused with a text that says what to use instead.
struct RetiredOption {
    std::vector<std::string> names;  // with their dashes
    std::string message;
};

struct EnvironmentVariable {
    std::string name;
    std::string manual;
};

struct CommandLine {
    std::string about;
    std::vector<std::string> usage;   // forms without a command
    std::vector<Option> options;      // every option, in the man page's order
    std::vector<const Option*> ownOptions;  // those taken before any command
    std::vector<Command> commands;    // in the order the help lists them
    std::vector<RetiredOption> retired;
    std::vector<EnvironmentVariable> environment;

    const Command* FindCommand(std::string_view name) const;
    const Option* FindLong(std::string_view longName) const;
    const Option* FindShort(char shortName) const;
    const RetiredOption* FindRetired(std::string_view name) const;
};

const CommandLine& TheCommandLine();

// How messages name an option: its long name with its dashes.
std::string OptionLabel(const Option& option);

// The lines of a usage, each "zarvelo-cli ..."; the program's lists every
// command's forms, joining the commands that share a form ("encrypt|decrypt").
std::vector<std::string> ProgramUsage(const CommandLine& line);
std::vector<std::string> CommandUsage(const Command& command);

// The commands that take `option`, in the declaration's order.
std::vector<const Command*> CommandsTaking(const CommandLine& line, const Option& option);

// A text of the declaration without its marks.
std::string PlainText(std::string_view marked);

}  // namespace zarvelo::cli
