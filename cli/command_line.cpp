#include "cli/command_line.h"

#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <utility>

#include "cli/batch.h"
#include "cli/commands.h"
#include "core/run/exit_codes.h"
#include "cli/help_text.h"
#include "cli/identify.h"
#include "cli/report.h"
#include "core/container/cpu_levels.h"
#include "core/files/file_layer.h"
#include "core/files/same_file.h"
#include "core/key/ascii.h"
#include "recover/candidates.h"

namespace zarvelo::cli {

namespace {

// One column short of a classic terminal, so that no line of the help wraps.
constexpr std::size_t kHelpWidth = 79;

std::string CommandList(std::string_view conjunction)
{
    std::vector<std::string> names;
    for (const Command& c : TheCommandLine().commands) names.push_back(c.name);
    return GermanList(names, conjunction);
}

std::string AlgorithmList(std::string_view conjunction)
{
    std::vector<std::string> names;
    for (const Algorithm a : kAllAlgorithms) names.push_back(CommandLineName(a));
    return GermanList(names, conjunction);
}

std::string CpuLevelList(std::string_view conjunction)
{
    std::vector<std::string> names;
    for (const std::string_view name : CpuLevelNames()) names.emplace_back(name);
    return GermanList(names, conjunction);
}

// CLI11's help in German; the usage is the declaration's, since CLI11's own
// shows QUELLE and ZIEL as optional, which they are only to CLI11.
class GermanFormatter : public CLI::Formatter {
public:
    GermanFormatter()
    {
        label("Positionals", "Argumente");
        label("OPTIONS", "OPTIONEN");
        label("SUBCOMMAND", "BEFEHL");
    }

    std::string make_usage(const CLI::App* app, std::string) const override
    {
        const CommandLine& line = TheCommandLine();
        const Command* command = app->get_parent() ? line.FindCommand(app->get_name()) : nullptr;
        const std::vector<std::string> lines = command ? CommandUsage(*command) : ProgramUsage(line);
        std::string usage = "Aufruf: ";
        for (const std::string& l : lines) {
            if (&l != &lines.front()) usage += "        ";
            usage += l + "\n";
        }
        return usage;
    }

    std::string make_description(const CLI::App* app) const override
    {
        return WrapText(CLI::Formatter::make_description(app), kHelpWidth);
    }

    // CLI11 indents the lines after the first to the column of the descriptions.
    std::string make_option_desc(const CLI::Option* option) const override
    {
        return WrapText(CLI::Formatter::make_option_desc(option), kHelpWidth - get_column_width());
    }
};

// The footer of every help; the program's own help also says where the
// commands' options are shown.
std::string Epilog(bool forProgram)
{
    std::string s;
    if (forProgram) {
        std::string helps = "Optionen der Befehle:";
        for (const Command& c : TheCommandLine().commands) {
            if (&c != &TheCommandLine().commands.front()) helps += ',';
            helps += std::string(" ") + kProgram + " " + c.name + " --help";
        }
        s += WrapText(helps, kHelpWidth) + "\n\n";
    }
    std::string notes = "Der Schlüssel ist die erste Zeile der Schlüsseldatei (-k, --key-file), sonst der Wert der "
                        "Umgebungsvariablen ZARVELO_KEY; fehlen beide, wird er am Terminal ohne Anzeige "
                        "abgefragt, beim Verschlüsseln zweimal. Er wird als UTF-8 gelesen und in Windows-1252 "
                        "umgewandelt, wie ihn das ursprüngliche System verwendete.\n"
                        "Als QUELLE oder ZIEL steht - für die Standardeingabe oder die Standardausgabe.\n";
    (notes += CpuLevelVariable()) += '=';
    notes += CpuLevelList("oder");
    notes += " begrenzt die Befehlssätze, die die Verfahren nutzen (portable: kein SIMD, kein Assembler), etwa "
             "für Fehlerberichte.";
    s += WrapText(notes, kHelpWidth);
    s += "\n\nBeispiele:\n"
         "  zarvelo-cli identify alt/*.bin\n"
         "  zarvelo-cli decrypt -a auto alt/bericht.bin bericht.pdf\n"
         "  zarvelo-cli encrypt -a blowfish -r -t tresor akten\n"
         "  zarvelo-cli decrypt -a auto -r -t zurück tresor/akten\n";
    s += "\nRückgabewerte:\n";
    for (const ExitCodeText& row : kExitCodeTexts) {
        char number[16];
        std::snprintf(number, sizeof number, "  %3d  ", row.code);
        s += number + WrapHanging(PlainText(row.text), kHelpWidth, std::strlen(number)) + "\n";
    }
    return s;
}

// The hint names the help of the command the call was for, as far as CLI11
// got with it.
int UsageError(const CLI::App& app, const std::string& message)
{
    const std::vector<CLI::App*> commands = app.get_subcommands();
    return cli::UsageError(commands.empty() ? std::string() : commands.front()->get_name(), message);
}

// --- the parser, made from the declaration ----------------------------------

std::string ParserNames(const Option& o)
{
    std::string names;
    if (o.shortName != '\0') (names += '-') += std::string(1, o.shortName) + ",";
    return names + "--" + o.longName;
}

// A value option collects its values each time it is given, so that a
// repeat is refused by RefuseRepeats, not by CLI11, and a missing value by
// ParseFailure.
void AddOption(CLI::App& app, const TakenOption& taken, RawCall& raw)
{
    const Option& o = *taken.option;
    const std::string help = PlainText(taken.help);
    switch (o.builtin) {
    case Builtin::Help: app.set_help_flag(ParserNames(o), help); return;
    case Builtin::Version:
        app.set_version_flag(ParserNames(o), std::string(kProgram) + " " + ZARVELO_VERSION, help);
        return;
    case Builtin::None: break;
    }
    if (o.value) {
        app.add_option(ParserNames(o), raw.*o.values, help)
            ->type_name(o.valueName)
            ->expected(1)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    } else {
        app.add_flag(ParserNames(o), raw.*o.count, help);
    }
}

CLI::App* AddCommand(CLI::App& app, const Command& command, RawCall& raw)
{
    CLI::App* sub = app.add_subcommand(command.name, PlainText(command.summary));
    sub->group("Befehle");
    sub->footer(Epilog(false));
    for (const Positional& p : command.positionals) {
        const std::string help = PlainText(p.help);
        (p.word ? sub->add_option(p.name, raw.*p.word, help) : sub->add_option(p.name, raw.*p.words, help))
            ->type_name("");
    }
    for (const TakenOption& taken : command.options) AddOption(*sub, taken, raw);
    sub->get_help_ptr()->group("Optionen");
    return sub;
}

// --- the checks of a call ----------------------------------------------------

bool IsOption(const std::string& word) { return word.size() > 1 && word[0] == '-' && word != "--"; }

// An option as a message names it: without its value, which could be the
// key given the wrong way, and without the words after it.
std::string TypedName(const std::string& word)
{
    return word.starts_with("--") ? word.substr(0, word.find('=')) : word.substr(0, 2);
}

std::string UnknownOption(const std::string& word)
{
    const std::string name = TypedName(word);
    if (const RetiredOption* retired = TheCommandLine().FindRetired(name))
        return "Unbekannte Option „" + ShownName(name) + "“: " + retired->message + ".";
    return "Unbekannte Option „" + ShownName(name) + "“.";
}

// What CLI11 gets wrong where a value follows "=": "--key-file=" takes the
// next word as the key file, "-t=" names a folder "=", and a switch takes
// "--force=true" as given. Looks at the words before "--".
std::optional<std::string> RefuseMisgivenValues(int argc, char** argv)
{
    const CommandLine& line = TheCommandLine();
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") break;
        if (word.starts_with("--")) {
            const std::size_t equals = word.find('=');
            if (equals == std::string::npos) continue;
            const Option* option = line.FindLong(std::string_view(word).substr(2, equals - 2));
            if (!option) continue;
            if (!option->value) return "Die Option " + word.substr(0, equals) + " nimmt keinen Wert.";
            if (equals + 1 == word.size()) return "Der Option " + word.substr(0, equals) + " fehlt ihr Wert.";
        } else if (IsOption(word)) {
            // A cluster of short options, a value option's value ending it.
            for (std::size_t at = 1; at < word.size(); ++at) {
                const Option* option = line.FindShort(word[at]);
                if (!option) break;
                const std::string name = std::string("-") + word[at];
                const bool equals = at + 1 < word.size() && word[at + 1] == '=';
                if (!option->value && equals) return "Die Option " + name + " nimmt keinen Wert.";
                if (!option->value) continue;
                if (equals)
                    return "Die Option " + name + " nimmt ihren Wert ohne „=“: " + name + " " + option->valueName +
                           " oder " + OptionLabel(*option) + "=" + option->valueName + ".";
                break;
            }
        }
    }
    return std::nullopt;
}

// The words before the command, and the command itself.
std::optional<std::string> RefuseWordsBeforeCommand(const CLI::App& app, const Command* command)
{
    const std::vector<std::string> before = app.remaining();
    if (!before.empty() && IsOption(before.front()))
        return UnknownOption(before.front()) + " Optionen stehen nach dem Befehl.";
    if (!command) {
        if (!before.empty())
            return "Unbekannter Befehl „" + ShownName(before.front()) + "“; erlaubt sind " + CommandList("und") + ".";
        return "Bitte geben Sie " + CommandList("oder") + " an.";
    }
    // A stray word is not repeated: it may well be the key, typed where it does not belong.
    if (!before.empty()) return std::string("Zu viele Angaben: erwartet sind nur QUELLE und ZIEL.");
    return std::nullopt;
}

// The words CLI11 left after the command, but the first "--" (CLI11 files it
// among them, though it did its work): up to that "--" a word that looks
// like an option is one CLI11 did not know.
std::optional<std::string> TakeExtras(const CLI::App& command, std::vector<std::string>& extras)
{
    bool positional = false;
    for (const std::string& word : command.remaining()) {
        if (word == "--" && !positional) {
            positional = true;
        } else if (!positional && IsOption(word)) {
            return UnknownOption(word);
        } else {
            extras.push_back(word);
        }
    }
    return std::nullopt;
}

// Every option of the command at most once, and none with an empty value
// ("--key-file ''" would otherwise read the key from a file without a name).
std::optional<std::string> RefuseRepeatsAndEmptyValues(const Command& command, const RawCall& raw)
{
    for (const TakenOption& taken : command.options) {
        const Option& o = *taken.option;
        if (o.builtin != Builtin::None) continue;
        const std::size_t given = o.value ? (raw.*o.values).size() : static_cast<std::size_t>(raw.*o.count);
        if (given > 1) return "Die Option " + OptionLabel(o) + " darf nur einmal angegeben werden.";
        if (o.value && given == 1 && (raw.*o.values).front().empty())
            return "Der Option " + OptionLabel(o) + " fehlt ihr Wert.";
    }
    return std::nullopt;
}

const TakenOption* Taken(const Command& command, const std::vector<std::string> RawCall::*values)
{
    for (const TakenOption& taken : command.options)
        if (taken.option->values == values) return &taken;
    return nullptr;
}

std::optional<std::string> TakeAlgorithm(const Command& command, const RawCall& raw, Call& call)
{
    if (raw.algorithm.empty()) return std::nullopt;
    const std::string& name = raw.algorithm.front();
    const TakenOption* taken = Taken(command, &RawCall::algorithm);
    if (taken && taken->value == ValueKind::AlgorithmOrAuto && EqualsIgnoringAsciiCase(name, "auto")) {
        call.autoAlgorithm = true;
        return IdentifyAvailable() ? std::nullopt : std::optional<std::string>(kIdentifyUnavailable);
    }
    const auto algorithm = AlgorithmFromName(name);
    if (!algorithm) return "Unbekannter Algorithmus „" + ShownName(name) + "“; erlaubt sind " + AlgorithmList("und") + ".";
    call.algorithm = *algorithm;
    return std::nullopt;
}

// With -t every positional word is a source; CLI11 has put the first two
// into QUELLE and ZIEL and the others among the extras.
std::optional<std::string> TakeBatchSources(const RawCall& raw, const std::vector<std::string>& extras, Call& call)
{
    for (const std::string* word : {&raw.source, &raw.target})
        if (!word->empty()) call.sources.push_back(*word);
    call.sources.insert(call.sources.end(), extras.begin(), extras.end());
    if (call.sources.empty()) return "Bitte geben Sie mindestens eine Quelle an.";
    if (std::find(call.sources.begin(), call.sources.end(), "-") != call.sources.end())
        return "Mit " + OptionLabel(*TheCommandLine().FindLong("target-directory")) +
               " ist die Standardeingabe keine Quelle.";
    call.outputDir = raw.targetDirectory.front();
    call.recursive = raw.recursive > 0;
    return std::nullopt;
}

// A file named on the command line as the system knows it, "-" the stream
// itself, which for a pipe is the pipe, whatever name leads to it.
FileRef Named(const std::string& name, int streamFd)
{
    return name == "-" ? FileRef::Descriptor(streamFd, name) : FileRef::Path(name);
}

// A key file that is the source would take the source's first bytes for the
// key (from a pipe they would be gone), one that is the target would be
// overwritten. A missing key file is reported when it is read.
std::optional<std::string> RefuseKeyFileIdentity(const Call& call)
{
    if (call.keyFile == "-" && call.source == "-")
        return std::string("Schlüsseldatei und QUELLE können nicht beide die Standardeingabe sein.");
    FileLayer& files = FileLayer::System();
    const FileRef key = Named(*call.keyFile, STDIN_FILENO);
    if (SameFile(files, key, Named(call.source, STDIN_FILENO)))
        return std::string("Schlüsseldatei und QUELLE sind dieselbe Datei.");
    if (SameFile(files, key, Named(call.target, STDOUT_FILENO)))
        return std::string("Schlüsseldatei und ZIEL sind dieselbe Datei.");
    return std::nullopt;
}

// /dev/stdout and its kin name the process's own standard output: a target
// written through descriptor 1, as "-" is, so that `>> log` appends to the
// log and `> file` fills it, where a new file renamed over the name would
// replace what the shell opened.
bool NamesStandardOutput(const std::string& target)
{
    const std::string name = std::filesystem::path(target).lexically_normal().string();
    const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/1";
    for (const std::string& alias : {std::string("/dev/stdout"), std::string("/dev/fd/1"),
                                     std::string("/proc/self/fd/1"), std::string("/proc/thread-self/fd/1"), own})
        if (name == alias) return true;
    return false;
}

std::optional<std::string> CheckTransformCall(const Command& command, const RawCall& raw,
                                              const std::vector<std::string>& extras, Call& call)
{
    call.direction = *command.direction;
    if (auto refused = TakeAlgorithm(command, raw, call)) return refused;
    if (!raw.keyFile.empty()) call.keyFile = raw.keyFile.front();
    call.force = raw.force > 0;
    call.noProgress = raw.noProgress > 0;
    call.inPlace = raw.inPlace > 0;
    if (!raw.targetDirectory.empty())
        return TakeBatchSources(raw, extras, call);
    if (raw.recursive > 0)
        return "Die Option " + OptionLabel(*TheCommandLine().FindLong("recursive")) + " gilt nur mit " +
               OptionLabel(*TheCommandLine().FindLong("target-directory")) + ".";

    if (!extras.empty()) return std::string("Zu viele Angaben: erwartet sind nur QUELLE und ZIEL.");
    if (raw.source.empty() || raw.target.empty()) return std::string("Bitte geben Sie QUELLE und ZIEL an.");
    call.source = raw.source;
    call.target = NamesStandardOutput(raw.target) ? "-" : raw.target;
    if (call.keyFile) return RefuseKeyFileIdentity(call);
    return std::nullopt;
}

std::optional<std::string> CheckIdentifyCall(const RawCall& raw, const std::vector<std::string>& extras, Call& call)
{
    if (!raw.keyFile.empty()) call.keyFile = raw.keyFile.front();
    call.sources = raw.files;
    call.sources.insert(call.sources.end(), extras.begin(), extras.end());
    if (call.sources.empty()) return "Bitte geben Sie mindestens eine DATEI an.";
    if (call.keyFile == "-" && std::find(call.sources.begin(), call.sources.end(), "-") != call.sources.end())
        return "Schlüsseldatei und DATEI können nicht beide die Standardeingabe sein.";
    // A call that is wrong is wrong in every build; only a right one learns
    // that this build cannot identify.
    if (!IdentifyAvailable()) return kIdentifyUnavailable;
    call.identify = true;
    call.direction = Direction::Decrypt;  // the key is asked for once
    call.mime = raw.mime > 0;
    return std::nullopt;
}

// A word list or a mask, not both; the mask, the slice and the number to
// skip as the search takes them. A mask that is none is refused here, with
// the search's own words for what is wrong with it.
std::optional<std::string> CheckRecoverCall(const Command& command, const RawCall& raw,
                                            const std::vector<std::string>& extras, Call& call)
{
    call.recover = true;
    call.direction = Direction::Decrypt;
    call.autoAlgorithm = true;
    if (!raw.algorithm.empty()) {
        if (auto refused = TakeAlgorithm(command, raw, call); refused && *refused != kIdentifyUnavailable)
            return refused;
        if (!EqualsIgnoringAsciiCase(raw.algorithm.front(), "auto")) call.autoAlgorithm = false;
    }
    call.noProgress = raw.noProgress > 0;
    const std::string wordList = OptionLabel(*TheCommandLine().FindLong("wordlist"));
    const std::string mask = OptionLabel(*TheCommandLine().FindLong("mask"));
    if (raw.wordList.empty() == raw.mask.empty())
        return "Bitte geben Sie entweder " + wordList + " WORTLISTE oder " + mask + " MASKE an.";
    if (!raw.wordList.empty()) call.wordList = raw.wordList.front();
    if (!raw.mask.empty()) {
        std::string error;
        if (!recover::ParseMask(raw.mask.front(), error)) return error;
        call.mask = raw.mask.front();
    }
    if (raw.rules > 0 && !call.wordList) return "Die Option --rules gilt nur mit " + wordList + ".";
    call.rules = raw.rules > 0;
    if (!raw.part.empty()) {
        const auto part = recover::ParsePart(raw.part.front());
        if (!part) return "Die Option --part nimmt K/N mit 1 ≤ K ≤ N, etwa --part 2/8.";
        call.partIndex = part->index;
        call.partCount = part->count;
    }
    if (!raw.skip.empty()) {
        const std::string& n = raw.skip.front();
        const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), call.skip);
        if (ec != std::errc() || end != n.data() + n.size()) return "Die Option --skip nimmt eine Zahl von Schlüsseln.";
    }
    call.sources = raw.files;
    call.sources.insert(call.sources.end(), extras.begin(), extras.end());
    if (call.sources.empty()) return "Bitte geben Sie mindestens eine DATEI an.";
    // The search reads a file's start and its end, which a pipe does not give.
    if (std::find(call.sources.begin(), call.sources.end(), "-") != call.sources.end())
        return "recover liest keine DATEI von der Standardeingabe; nennen Sie die Datei.";
    return std::nullopt;
}

// Every refusal of the call itself, before any file or terminal is touched:
// the words the parser left, the options given twice or empty, then what
// the command asks of its words. Returns the message, or none when the call
// is sound.
std::optional<std::string> CheckCall(const CLI::App& app, const CLI::App* parsed, const Command* command,
                                     const RawCall& raw, Call& call)
{
    if (auto refused = RefuseWordsBeforeCommand(app, command)) return refused;
    std::vector<std::string> extras;
    if (auto refused = TakeExtras(*parsed, extras)) return refused;
    if (auto refused = RefuseRepeatsAndEmptyValues(*command, raw)) return refused;
    call.command = command->name;
    switch (command->kind) {
    case CommandKind::Transform: return CheckTransformCall(*command, raw, extras, call);
    case CommandKind::Identify: return CheckIdentifyCall(raw, extras, call);
    case CommandKind::Recover: return CheckRecoverCall(*command, raw, extras, call);
    }
    return std::nullopt;
}

// The core would run an unknown value portable; refused here, so that a
// typing error in a bug report's "ZARVELO_CPU=portable" does not pass unseen.
std::optional<std::string> CheckCpuVariable()
{
    const char* value = std::getenv(CpuLevelVariable());
    if (value == nullptr || *value == '\0' || IsCpuLevelName(value)) return std::nullopt;
    return "Unbekannter Wert von " + std::string(CpuLevelVariable()) + "; erlaubt sind " + CpuLevelList("und") + ".";
}

// CLI11's own texts are English and may quote a value, which could be the
// key given the wrong way; each kind gets a German text of ours.
int ParseFailure(CLI::App& app, const CLI::ParseError& e)
{
    if (dynamic_cast<const CLI::Success*>(&e)) {  // --help, --version
        // Printed by us, so that a failed write keeps its reason.
        std::ostringstream text;
        const int code = app.exit(e, text, text);
        PrintOutput(text.str());
        return code;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
        const std::string what = e.what();
        for (const Option& o : TheCommandLine().options)
            if (o.value && what.find("--" + o.longName) != std::string::npos)
                return UsageError(app, "Der Option " + OptionLabel(o) + " fehlt ihr Wert.");
        return UsageError(app, "Einer Option fehlt ihr Wert.");
    }
    if (dynamic_cast<const CLI::ConversionError*>(&e)) return UsageError(app, "Ein Schalter nimmt keinen Wert.");
    if (dynamic_cast<const CLI::ExtrasError*>(&e))
        return UsageError(app, "Zu viele Angaben: erwartet sind nur QUELLE und ZIEL.");
    return UsageError(app, "Ungültiger Aufruf.");
}

}  // namespace

std::optional<int> ParseCall(int argc, char** argv, Call& call)
{
    const CommandLine& line = TheCommandLine();
    RawCall raw;
    CLI::App app(line.about, kProgram);
    // CLI11 reads "/name" as an option on Windows by default; here it is a
    // path on the current drive, as "-" and "--" alone mark options. Set
    // before the commands are added, which take it over.
    app.allow_windows_style_options(false);
    app.formatter(std::make_shared<GermanFormatter>());
    app.option_defaults()->group("Optionen");
    for (const Option* o : line.ownOptions) AddOption(app, {o, o->help, o->value}, raw);
    app.allow_extras();
    app.require_subcommand(0, 1);
    app.footer(Epilog(true));
    std::vector<std::pair<const Command*, CLI::App*>> commands;
    for (const Command& c : line.commands) commands.emplace_back(&c, AddCommand(app, c, raw));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (auto refused = RefuseMisgivenValues(argc, argv)) return UsageError(app, *refused);
        return ParseFailure(app, e);
    }
    if (auto refused = RefuseMisgivenValues(argc, argv)) return UsageError(app, *refused);
    const auto parsed = std::find_if(commands.begin(), commands.end(), [](const auto& c) { return c.second->parsed(); });
    const Command* command = parsed == commands.end() ? nullptr : parsed->first;
    const CLI::App* parsedApp = parsed == commands.end() ? nullptr : parsed->second;
    if (auto refused = CheckCall(app, parsedApp, command, raw, call)) return UsageError(app, *refused);
    if (auto refused = CheckCpuVariable()) return UsageError(app, *refused);
    return std::nullopt;
}

}  // namespace zarvelo::cli
