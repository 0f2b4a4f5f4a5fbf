#include "cli/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>
#include <utility>

#include "cli/exit_codes.h"
#include "cli/help_text.h"
#include "cli/identify.h"
#include "cli/report.h"
#include "ciphers/cpu_level.h"
#include "core/path_compare.h"

namespace zarvelo::cli {

namespace {

// One column short of a classic terminal, so that no line of the help wraps.
constexpr std::size_t kHelpWidth = 79;

// The commands, in the order the help lists them; a transform's command has
// its direction, identify none.
struct Command {
    const char* name;
    const char* description;
    std::optional<Direction> direction;
};

constexpr std::array<Command, 3> kCommands = {{
    {"encrypt", "Verschlüsselt QUELLE nach ZIEL", Direction::Encrypt},
    {"decrypt", "Entschlüsselt QUELLE nach ZIEL", Direction::Decrypt},
    {"identify", "Nennt den Algorithmus jeder verschlüsselten DATEI", std::nullopt},
}};

// The entry of a command the program was built with.
const Command& CommandNamed(std::string_view name)
{
    return *std::find_if(kCommands.begin(), kCommands.end(), [&](const Command& c) { return c.name == name; });
}

// The names of a table's entries as a German list ("a, b und c").
template <class Table, class Name>
std::string ListOf(const Table& table, Name name, std::string_view conjunction)
{
    std::vector<std::string> words;
    for (const auto& entry : table) words.emplace_back(name(entry));
    return GermanList(words, conjunction);
}

std::string CommandList(std::string_view conjunction)
{
    return ListOf(kCommands, [](const Command& c) { return c.name; }, conjunction);
}

std::string AlgorithmList(std::string_view conjunction) { return ListOf(kAllAlgorithms, CommandLineName, conjunction); }

std::string CpuLevelList(std::string_view conjunction) { return ListOf(kCpuLevels, CpuLevelName, conjunction); }

// CLI11's help in German; the usage line is ours, since its own shows
// SOURCE and TARGET as optional, which they are only to CLI11.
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
        const std::string indent = std::string("        ") + kProgram + " ";
        if (app->get_parent() == nullptr)
            return std::string("Aufruf: ") + kProgram + " encrypt|decrypt [OPTIONEN] QUELLE ZIEL\n" + indent +
                   "encrypt|decrypt [OPTIONEN] [-r] -o ORDNER DATEI|ORDNER...\n" + indent +
                   "identify [OPTIONEN] DATEI...\n" + indent + "--help | --version\n";
        if (app->get_name() == "identify")
            return std::string("Aufruf: ") + kProgram + " identify [OPTIONEN] [--] DATEI...\n";
        return std::string("Aufruf: ") + kProgram + " " + app->get_name() + " [OPTIONEN] [--] QUELLE ZIEL\n" + indent +
               app->get_name() + " [OPTIONEN] [-r] -o ORDNER [--] DATEI|ORDNER...\n";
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
        for (const Command& c : kCommands) {
            if (&c != &kCommands.front()) helps += ',';
            helps += std::string(" ") + kProgram + " " + c.name + " --help";
        }
        s += WrapText(helps, kHelpWidth) + "\n\n";
    }
    std::string notes = "Der Schlüssel ist die erste Zeile der Schlüsseldatei (-k, --key-file), sonst der Wert der "
                        "Umgebungsvariablen ZARVELO_KEY; fehlen beide, wird er am Terminal ohne Anzeige "
                        "abgefragt, beim Verschlüsseln zweimal. Er wird als UTF-8 gelesen und in Windows-1252 "
                        "umgewandelt, wie ihn das ursprüngliche System verwendete.\n"
                        "Als QUELLE oder ZIEL steht - für die Standardeingabe oder die Standardausgabe.\n";
    (notes += kCpuLevelVariable) += '=';
    notes += CpuLevelList("oder");
    notes += " begrenzt die Befehlssätze, die die Verfahren nutzen (portable: kein SIMD, kein Assembler), etwa "
             "für Fehlerberichte.";
    s += WrapText(notes, kHelpWidth);
    s += "\n\nBeispiele:\n"
         "  zarvelo-cli identify alt/*.bin\n"
         "  zarvelo-cli decrypt -a auto alt/bericht.bin bericht.pdf\n"
         "  zarvelo-cli encrypt -a blowfish -r -o tresor akten\n"
         "  zarvelo-cli decrypt -a auto -r -o zurück tresor/akten\n";
    s += "\nRückgabewerte:\n";
    for (const auto& [code, text] : kExitCodeTexts) {
        char number[16];
        std::snprintf(number, sizeof number, "  %3d  ", code);
        s += number + WrapHanging(text, kHelpWidth, std::strlen(number)) + "\n";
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

// Options that CLI11 collected as it met them; checked by CheckCall.
struct RawCall {
    std::vector<std::string> algorithm;
    std::vector<std::string> keyFile;
    int force = 0;
    int noProgress = 0;
    std::string source;
    std::string target;
    std::vector<std::string> outputDir;
    bool recursive = false;
    bool mime = false;
    std::vector<std::string> files;  // identify's
};

std::optional<std::string> CheckIdentifyCall(const CLI::App& command, const RawCall& raw, Call& call)
{
    for (const auto& word : command.remaining())
        if (word != "--") return "Unbekannte Option „" + word.substr(0, word.find('=')) + "“.";
    if (raw.keyFile.size() > 1) return "Die Option --key-file darf nur einmal angegeben werden.";
    if (!raw.keyFile.empty()) call.keyFile = raw.keyFile.front();
    if (raw.files.empty()) return "Bitte geben Sie mindestens eine DATEI an.";
    if (call.keyFile == "-" && std::find(raw.files.begin(), raw.files.end(), "-") != raw.files.end())
        return "Schlüsseldatei und DATEI können nicht beide die Standardeingabe sein.";
    // A call that is wrong is wrong in every build; only a right one learns
    // that this build cannot identify.
    if (!IdentifyAvailable()) return kIdentifyUnavailable;
    call.identify = true;
    call.direction = Direction::Decrypt;  // the key is asked for once
    call.mime = raw.mime;
    call.sources = raw.files;
    return std::nullopt;
}

// With -o every positional word is a source; CLI11 has put the first two
// into QUELLE and ZIEL and the others among the extras.
std::optional<std::string> CheckBatchCall(const CLI::App& command, const RawCall& raw, Call& call)
{
    if (raw.outputDir.size() > 1) return "Die Option -o darf nur einmal angegeben werden.";
    bool positional = false;
    for (const std::string* word : {&raw.source, &raw.target})
        if (!word->empty()) call.sources.push_back(*word);
    for (const auto& word : command.remaining()) {
        if (word == "--" && !positional) {
            positional = true;
        } else if (!positional && word.size() > 1 && word[0] == '-') {
            return "Unbekannte Option „" + word.substr(0, word.find('=')) + "“.";
        } else {
            call.sources.push_back(word);
        }
    }
    if (call.sources.empty()) return "Bitte geben Sie mindestens eine Quelle an.";
    if (std::find(call.sources.begin(), call.sources.end(), "-") != call.sources.end())
        return "Mit -o ist die Standardeingabe keine Quelle.";
    if (raw.outputDir.front().empty()) return "Bitte geben Sie mit -o einen Zielordner an.";
    call.outputDir = raw.outputDir.front();
    call.recursive = raw.recursive;
    return std::nullopt;
}

// A file named on the command line as the system knows it: device and inode,
// which for a pipe is the pipe itself, whatever name leads to it.
std::optional<std::pair<dev_t, ino_t>> IdentityOf(const std::string& name, int streamFd)
{
    struct stat st {};
    const int status = name == "-" ? ::fstat(streamFd, &st) : ::stat(name.c_str(), &st);
    if (status != 0) return std::nullopt;
    return std::pair(st.st_dev, st.st_ino);
}

// A key file that is the source would take the source's first bytes for the
// key (from a pipe they would be gone), one that is the target would be
// overwritten.
std::optional<std::string> RefuseKeyFileIdentity(const Call& call)
{
    const auto key = IdentityOf(*call.keyFile, STDIN_FILENO);
    if (!key) return std::nullopt;  // a missing key file is reported when it is read
    if (key == IdentityOf(call.source, STDIN_FILENO))
        return std::string("Schlüsseldatei und QUELLE sind dieselbe Datei.");
    if (key == IdentityOf(call.target, STDOUT_FILENO))
        return std::string("Schlüsseldatei und ZIEL sind dieselbe Datei.");
    return std::nullopt;
}

// Every refusal of the call itself, before any file or terminal is touched.
// Returns the message, or none when the call is sound.
std::optional<std::string> CheckCall(const CLI::App& app, const CLI::App* command, const RawCall& raw, Call& call)
{
    // An unknown option is named without its value and without the words
    // after it: one of them may be a key given the wrong way.
    // A second "--" is a word like any other after the first.
    auto isOption = [](const std::string& word) { return word.size() > 1 && word[0] == '-' && word != "--"; };
    auto optionName = [](const std::string& word) {
        return word.starts_with("--") ? word.substr(0, word.find('=')) : word.substr(0, 2);
    };
    auto unexpected = [&](std::vector<std::string> extras) -> std::optional<std::string> {
        // CLI11 files the first "--" among the extras, though it did its work.
        if (auto mark = std::find(extras.begin(), extras.end(), "--"); mark != extras.end()) extras.erase(mark);
        for (const auto& word : extras)
            if (isOption(word)) return "Unbekannte Option „" + optionName(word) + "“.";
        // A stray word is not repeated: it may well be the key, typed where it does not belong.
        if (!extras.empty()) return std::string("Zu viele Angaben: erwartet sind nur QUELLE und ZIEL.");
        return std::nullopt;
    };

    const std::vector<std::string> beforeCommand = app.remaining();
    if (!beforeCommand.empty() && isOption(beforeCommand.front()))
        return "Unbekannte Option „" + optionName(beforeCommand.front()) +
               "“; Optionen stehen nach encrypt oder decrypt.";
    if (!command) {
        if (!beforeCommand.empty())
            return "Unbekannter Befehl „" + beforeCommand.front() + "“; erlaubt sind " + CommandList("und") + ".";
        return "Bitte geben Sie " + CommandList("oder") + " an.";
    }
    if (auto refused = unexpected(beforeCommand)) return refused;
    call.command = command->get_name();
    const Command& entry = CommandNamed(call.command);
    if (!entry.direction) return CheckIdentifyCall(*command, raw, call);
    if (raw.outputDir.empty()) {
        if (auto refused = unexpected(command->remaining())) return refused;
    } else if (auto refused = CheckBatchCall(*command, raw, call)) {
        return refused;
    }

    call.direction = *entry.direction;
    if (raw.algorithm.size() > 1) return "Die Option -a darf nur einmal angegeben werden.";
    if (!raw.algorithm.empty() && call.direction == Direction::Decrypt &&
        PathTextsEqual(raw.algorithm.front(), "auto")) {
        call.autoAlgorithm = true;
    } else if (!raw.algorithm.empty()) {
        const auto algorithm = AlgorithmFromName(raw.algorithm.front());
        if (!algorithm)
            return "Unbekannter Algorithmus „" + raw.algorithm.front() + "“; erlaubt sind " + AlgorithmList("und") +
                   ".";
        call.algorithm = *algorithm;
    }
    if (call.autoAlgorithm && !IdentifyAvailable()) return kIdentifyUnavailable;
    if (raw.keyFile.size() > 1) return "Die Option --key-file darf nur einmal angegeben werden.";
    if (raw.force > 1) return "Die Option --force darf nur einmal angegeben werden.";
    if (raw.noProgress > 1) return "Die Option --no-progress darf nur einmal angegeben werden.";
    if (!raw.keyFile.empty()) call.keyFile = raw.keyFile.front();
    call.force = raw.force > 0;
    call.noProgress = raw.noProgress > 0;
    if (call.outputDir) return std::nullopt;
    if (raw.source.empty() || raw.target.empty()) return "Bitte geben Sie QUELLE und ZIEL an.";
    call.source = raw.source;
    call.target = raw.target;

    if (call.keyFile == "-" && call.source == "-")
        return "Schlüsseldatei und QUELLE können nicht beide die Standardeingabe sein.";
    if (call.keyFile) {
        if (auto refused = RefuseKeyFileIdentity(call)) return refused;
    }
    return std::nullopt;
}

// An option with a value, collected each time it is given: a repeat is
// refused by the command's check, not by CLI11, and a missing value by
// ParseFailure.
void AddValueOption(CLI::App& command, const char* names, std::vector<std::string>& values,
                    const std::string& description, const char* valueName)
{
    command.add_option(names, values, description)
        ->type_name(valueName)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// Every command that needs a key takes it the same way.
void AddKeyFileOption(CLI::App& command, RawCall& raw)
{
    AddValueOption(command, "-k,--key-file", raw.keyFile,
                   "Liest den Schlüssel aus der ersten Zeile von DATEI (- für die Standardeingabe)", "DATEI");
}

CLI::App* AddCommand(CLI::App& app, const Command& entry)
{
    CLI::App* command = app.add_subcommand(entry.name, entry.description);
    command->group("Befehle");
    command->get_help_ptr()->group("Optionen");
    command->footer(Epilog(false));
    return command;
}

CLI::App* AddTransformCommand(CLI::App& app, const Command& entry, RawCall& raw)
{
    CLI::App* command = AddCommand(app, entry);
    command->add_option("QUELLE", raw.source, "Quelldatei, - für die Standardeingabe")->type_name("");
    command->add_option("ZIEL", raw.target, "Zieldatei, - für die Standardausgabe")->type_name("");
    std::string algorithms = AlgorithmList("oder");
    algorithms += ", in beliebiger Schreibung";
    if (entry.direction == Direction::Decrypt)
        algorithms += ", oder auto: der Algorithmus, der mit dem Schlüssel einen erkennbaren Inhalt ergibt";
    algorithms += "; Vorgabe: ";
    algorithms += CommandLineName(Call{}.algorithm);
    AddValueOption(*command, "-a,--algorithm", raw.algorithm, algorithms, "ALGORITHMUS");
    AddKeyFileOption(*command, raw);
    command->add_flag("-f,--force", raw.force, "Ersetzt ein vorhandenes ZIEL und schreibt auch auf ein Terminal");
    command->add_flag("-q,--no-progress", raw.noProgress, "Zeigt keinen Fortschrittsbalken");
    AddValueOption(*command, "-o,--output-dir", raw.outputDir,
                   "Nimmt alle Argumente als Quellen und schreibt jedes Ziel nach ORDNER; vorhandene Ziele "
                   "ersetzt es nur mit --force",
                   "ORDNER");
    command->add_flag("-r,--recursive", raw.recursive, "Mit -o: nimmt Ordner samt Unterordnern mit");
    return command;
}

CLI::App* AddIdentifyCommand(CLI::App& app, const Command& entry, RawCall& raw)
{
    CLI::App* command = AddCommand(app, entry);
    command->add_option("DATEI", raw.files, "Verschlüsselte Dateien; gelesen wird nur ihr Anfang")->type_name("");
    AddKeyFileOption(*command, raw);
    command->add_flag("--mime", raw.mime, "Nennt den MIME-Typ des Inhalts statt seiner Beschreibung");
    return command;
}

// The core would run an unknown value portable; refused here, so that a
// typing error in a bug report's "ZARVELO_CPU=portable" does not pass unseen.
std::optional<std::string> CheckCpuVariable()
{
    const char* value = std::getenv(kCpuLevelVariable);
    if (value == nullptr || *value == '\0' || ParseCpuLevel(value)) return std::nullopt;
    return "Unbekannter Wert von " + std::string(kCpuLevelVariable) + "; erlaubt sind " + CpuLevelList("und") + ".";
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
        if (what.find("--algorithm") != std::string::npos) return UsageError(app, "Der Option -a fehlt ihr Wert.");
        if (what.find("--key-file") != std::string::npos)
            return UsageError(app, "Der Option --key-file fehlt ihr Wert.");
        return UsageError(app, "Einer Option fehlt ihr Wert.");
    }
    if (dynamic_cast<const CLI::ConversionError*>(&e)) return UsageError(app, "Ein Schalter nimmt keinen Wert.");
    if (dynamic_cast<const CLI::ExtrasError*>(&e))
        return UsageError(app, "Zu viele Angaben: erwartet sind nur QUELLE und ZIEL.");
    return UsageError(app, "Ungültiger Aufruf.");
}

// What CLI11 lets through although the man page refuses it: a value given
// to a switch (--force=true, --version=x, -V=x). Looks at the words before "--".
std::optional<std::string> RefuseSwitchValues(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--") break;
        for (std::string_view flag : {"--force", "--no-progress", "--help", "--version", "-f", "-q", "-h", "-V"}) {
            if (word.starts_with(flag) && word.size() > flag.size() && word[flag.size()] == '=')
                return "Die Option " + std::string(flag) + " nimmt keinen Wert.";
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> ParseCall(int argc, char** argv, Call& call)
{
    std::string about = "Verschlüsselt eine Datei in eine andere oder entschlüsselt sie zurück, mit ";
    about += ListOf(kAllAlgorithms, AlgorithmName, "oder");
    about += '.';
    CLI::App app(about, kProgram);
    app.formatter(std::make_shared<GermanFormatter>());
    app.option_defaults()->group("Optionen");
    app.set_help_flag("-h,--help", "Zeigt diese Hilfe und endet");
    app.set_version_flag("-V,--version", std::string(kProgram) + " " + ZARVELO_VERSION,
                         "Zeigt die Version und endet");
    app.allow_extras();
    app.require_subcommand(0, 1);
    app.footer(Epilog(true));

    RawCall raw;
    std::array<CLI::App*, kCommands.size()> commands{};
    for (std::size_t i = 0; i < kCommands.size(); ++i)
        commands[i] = kCommands[i].direction ? AddTransformCommand(app, kCommands[i], raw)
                                             : AddIdentifyCommand(app, kCommands[i], raw);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (auto refused = RefuseSwitchValues(argc, argv)) return UsageError(app, *refused);
        return ParseFailure(app, e);
    }
    if (auto refused = RefuseSwitchValues(argc, argv)) return UsageError(app, *refused);
    const auto parsed = std::find_if(commands.begin(), commands.end(), [](const CLI::App* c) { return c->parsed(); });
    const CLI::App* command = parsed == commands.end() ? nullptr : *parsed;
    if (auto refused = CheckCall(app, command, raw, call)) return UsageError(app, *refused);
    if (auto refused = CheckCpuVariable()) return UsageError(app, *refused);
    return std::nullopt;
}

}  // namespace zarvelo::cli
