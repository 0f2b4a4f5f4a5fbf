// zarvelo-cli: parses the call, reads the key, runs the core once and turns
// its outcome into a message on standard error and an exit code.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ciphers/cpu_level.h"
#include "cli/batch.h"
#include "cli/exit_codes.h"
#include "cli/help_text.h"
#include "cli/identify.h"
#include "cli/key_input.h"
#include "cli/progress_bar.h"
#include "cli/reasons.h"
#include "cli/stop_signal.h"
#include "core/messages.h"
#include "core/path_compare.h"
#include "core/run.h"
#include "core/secure_wipe.h"

namespace zarvelo::cli {

namespace {

constexpr const char* kProgram = "zarvelo-cli";
constexpr const char* kKeyVariable = "ZARVELO_KEY";
// One column short of a classic terminal, so that no line of the help wraps.
constexpr std::size_t kHelpWidth = 79;

// Labels for the streams. They differ so that the core's comparison of the
// path texts lets "- -" through; the identity check still looks at the
// descriptors.
constexpr const char* kStdinLabel = "(Standardeingabe)";
constexpr const char* kStdoutLabel = "(Standardausgabe)";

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
    if (forProgram)
        s += WrapText(std::string("Optionen der Befehle: ") + kProgram + " encrypt --help, " + kProgram +
                          " decrypt --help, " + kProgram + " identify --help",
                      kHelpWidth) +
             "\n\n";
    s += WrapText("Der Schlüssel ist die erste Zeile der Schlüsseldatei (-k, --key-file), sonst der Wert der "
                  "Umgebungsvariablen ZARVELO_KEY; fehlen beide, wird er am Terminal ohne Anzeige abgefragt, "
                  "beim Verschlüsseln zweimal. Er wird als UTF-8 gelesen und in Windows-1252 umgewandelt, wie "
                  "ihn das ursprüngliche System verwendete.\n"
                  "Als QUELLE oder ZIEL steht - für die Standardeingabe oder die Standardausgabe.\n"
                  "ZARVELO_CPU=portable, sse2, avx2 oder avx512 begrenzt die Befehlssätze, die die "
                  "Verfahren nutzen (portable: kein SIMD, kein Assembler), etwa für Fehlerberichte.",
                  kHelpWidth);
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

void Print(const std::string& text) { std::fputs(text.c_str(), stderr); }

// The hint names the help of the command the call was for, which has its options.
int UsageError(const CLI::App& app, const std::string& message)
{
    const std::vector<CLI::App*> commands = app.get_subcommands();
    const std::string help =
        std::string(kProgram) + (commands.empty() ? "" : " " + commands.front()->get_name()) + " --help";
    Print(std::string(kProgram) + ": " + message + "\n" + help + " zeigt die Hilfe.\n");
    return kExitUsage;
}

// The status line, then one line with the program's name, the message box's
// text (its caption when it has none) and, where a file failed, its name and
// the system's reason.
void PrintOutcome(const RunOutcome& o, const std::string& file = {})
{
    std::string text = o.status + "\n";
    if (o.showMessage) {
        std::string line = o.message.empty() ? o.caption : o.message;
        if (!file.empty()) line += " " + file;
        if (o.error != 0) line += (file.empty() ? " " : ": ") + ReasonText(o.error);
        text += std::string(kProgram) + ": " + line + "\n";
    }
    Print(text);
}

int Fail(const std::string& message, int code, const std::string& file = {}, int error = 0)
{
    RunOutcome o = FailureOutcome(message, texts::kCaptionError);
    o.error = error;
    PrintOutcome(o, file);
    return code;
}

int Stopped(int signal)
{
    Print(std::string(texts::kStatusCancelled) + "\n");
    return 128 + signal;
}

int ExitCodeFor(const RunOutcome& o)
{
    switch (o.refusal) {
    case Refusal::None: break;
    case Refusal::SameFile: return kExitSameFile;
    case Refusal::EmptyKey: return kExitNoKey;
    case Refusal::KeyNotWindows1252: return kExitKeyEncoding;
    case Refusal::NoAlgorithm: return kExitFailure;
    }
    if (!o.result) return kExitFailure;
    switch (*o.result) {
    case TransformResult::Done: return kExitDone;
    case TransformResult::KeyRefused: return kExitFailure;
    case TransformResult::SourceNotOpened: return kExitSourceNotOpened;
    case TransformResult::TargetNotOpened: return kExitTargetNotOpened;
    case TransformResult::SourceNotRead: return kExitSourceNotRead;
    case TransformResult::TargetNotWritten: return kExitTargetNotWritten;
    case TransformResult::NotAContainer: return kExitNotAContainer;
    case TransformResult::Cancelled: return StopSignal() ? 128 + StopSignal() : kExitFailure;
    }
    return kExitFailure;
}

struct Call {
    Direction direction = Direction::Encrypt;
    Algorithm algorithm = Algorithm::IDEA;  // the dialog's default
    std::optional<std::string> keyFile;
    bool force = false;
    bool noProgress = false;
    std::string source;
    std::string target;
    bool autoAlgorithm = false;             // decrypt -a auto
    bool identify = false;
    bool mime = false;                      // identify --mime
    std::optional<std::string> outputDir;   // -o: many sources, and `sources` holds them
    bool recursive = false;
    std::vector<std::string> sources;
};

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

BatchCall ToBatchCall(const Call& call)
{
    BatchCall b;
    b.direction = call.direction;
    if (!call.autoAlgorithm) b.algorithm = call.algorithm;
    b.sources = call.sources;
    b.outputDir = *call.outputDir;
    b.recursive = call.recursive;
    b.force = call.force;
    b.progress = !call.noProgress;
    return b;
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
            return "Unbekannter Befehl „" + beforeCommand.front() + "“; erlaubt sind encrypt, decrypt und identify.";
        return "Bitte geben Sie encrypt, decrypt oder identify an.";
    }
    if (auto refused = unexpected(beforeCommand)) return refused;
    if (command->get_name() == "identify") return CheckIdentifyCall(*command, raw, call);
    if (raw.outputDir.empty()) {
        if (auto refused = unexpected(command->remaining())) return refused;
    } else if (auto refused = CheckBatchCall(*command, raw, call)) {
        return refused;
    }

    call.direction = command->get_name() == "encrypt" ? Direction::Encrypt : Direction::Decrypt;
    if (raw.algorithm.size() > 1) return "Die Option -a darf nur einmal angegeben werden.";
    if (!raw.algorithm.empty() && call.direction == Direction::Decrypt && PathTextsEqual(raw.algorithm.front(), "auto")) {
        call.autoAlgorithm = true;
    } else if (!raw.algorithm.empty()) {
        const auto algorithm = AlgorithmFromName(raw.algorithm.front());
        if (!algorithm)
            return "Unbekannter Algorithmus „" + raw.algorithm.front() +
                   "“; erlaubt sind blowfish, des, gost, idea, loki91 und rc4.";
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

// Every command that needs a key takes it the same way; a repeat is refused
// by the command's check, not by CLI11.
void AddKeyFileOption(CLI::App& command, RawCall& raw)
{
    command.add_option("-k,--key-file", raw.keyFile,
                        "Liest den Schlüssel aus der ersten Zeile von DATEI (- für die Standardeingabe)")
        ->type_name("DATEI")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

CLI::App* AddIdentifyCommand(CLI::App& app, RawCall& raw)
{
    CLI::App* command = app.add_subcommand("identify", "Nennt den Algorithmus jeder verschlüsselten DATEI");
    command->group("Befehle");
    command->get_help_ptr()->group("Optionen");
    command->footer(Epilog(false));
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
    return "Unbekannter Wert von ZARVELO_CPU; erlaubt sind portable, sse2, avx2 und avx512.";
}

// CLI11's own texts are English and may quote a value, which could be the
// key given the wrong way; each kind gets a German text of ours.
int ParseFailure(CLI::App& app, const CLI::ParseError& e)
{
    if (dynamic_cast<const CLI::Success*>(&e)) return app.exit(e);  // --help, --version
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

// The value of ZARVELO_KEY, taken out of the environment block at once:
// others of the same user can read /proc/<pid>/environ while the run lasts,
// and the key may be there even when --key-file is given.
std::optional<std::string> TakeEnvironmentKey()
{
    char* value = std::getenv(kKeyVariable);
    if (!value) return std::nullopt;
    std::string key = value;
    SecureWipe(value, std::strlen(value));
    return key;
}

// The key as typed, UTF-8, from the first of the three places that has one.
// On failure returns the exit code and has said why.
std::optional<int> ReadKey(const CLI::App& app, const Call& call, std::optional<std::string>& fromEnvironment,
                           std::string& keyUtf8)
{
    KeyStatus status = KeyStatus::Read;
    int error = 0;
    const std::string keyFileName = call.keyFile && *call.keyFile == "-" ? kStdinLabel : call.keyFile.value_or("");
    if (call.keyFile) {
        status = *call.keyFile == "-" ? ReadKeyLine(STDIN_FILENO, keyUtf8) : ReadKeyFile(*call.keyFile, keyUtf8, error);
    } else if (fromEnvironment) {
        keyUtf8 = *fromEnvironment;  // set but empty is an empty key, refused as such
    } else {
        status = PromptKey(call.direction == Direction::Encrypt, keyUtf8);
    }
    if (fromEnvironment) SecureWipe(*fromEnvironment);

    switch (status) {
    case KeyStatus::Read: return std::nullopt;
    case KeyStatus::Unreadable: return Fail("Konnte Schlüsseldatei nicht lesen!", kExitNoKey, keyFileName, error);
    case KeyStatus::TooLong:
        return Fail("Die erste Zeile der Schlüsseldatei ist länger als 16 MiB!", kExitNoKey, keyFileName);
    case KeyStatus::Terminal:
        return UsageError(app, "Die Schlüsseldatei ist ein Terminal, und dort wäre der Schlüssel zu sehen; ohne "
                          "--key-file fragt das Programm am Terminal ohne Anzeige nach ihm.");
    case KeyStatus::NoTerminal:
        return Fail("Kein Schlüssel: geben Sie --key-file DATEI an, setzen Sie ZARVELO_KEY oder starten Sie "
                    "das Programm an einem Terminal.",
                    kExitNoKey);
    case KeyStatus::Mismatch: return Fail("Die beiden eingegebenen Schlüssel stimmen nicht überein!", kExitNoKey);
    case KeyStatus::Cancelled:
        Print(std::string(texts::kStatusCancelled) + "\n");
        return kExitNoKey;
    case KeyStatus::Interrupted: return Stopped(StopSignal());
    }
    return kExitFailure;
}

// Refuses to replace an existing file unless --force says so: the format has
// no check of the key, and a decryption with a wrong key over the original
// would destroy it and report success. Devices and pipes are not replaced
// but written, and are let through.
std::optional<int> RefuseExistingTarget(const Call& call)
{
    if (call.target == "-" || call.force) return std::nullopt;
    struct stat st {};
    if (::stat(call.target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return Fail("Die Zieldatei " + call.target + " gibt es schon; --force ersetzt sie.", kExitTargetExists);
}

// A terminal as the target, by whatever name: standard output, /dev/tty,
// /proc/self/fd/2. Output of either direction is raw bytes, garbage at best
// and control sequences at worst. The device stays open for the run, so
// that it is opened once. Returns the exit code on a refusal.
std::optional<int> OpenDeviceTarget(const CLI::App& app, const Call& call, FileRef& target)
{
    int fd = STDOUT_FILENO;
    if (call.target != "-") {
        struct stat st {};
        if (::stat(call.target.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
        while ((fd = ::open(call.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY)) < 0) {
            if (errno != EINTR) return Fail(texts::kTargetNotOpened, kExitTargetNotOpened, call.target, errno);
            if (StopSignal()) return Stopped(StopSignal());
        }
        target = FileRef::Descriptor(fd, call.target);
    }
    if (::isatty(fd) && !call.force)
        return UsageError(app, "Das Ziel ist ein Terminal; leiten Sie die Ausgabe um oder geben Sie --force an.");
    return std::nullopt;
}

// The name of the file whose failure the outcome reports, as the user gave it.
std::string FailedFile(const RunOutcome& o, const RunRequest& r)
{
    if (!o.result) return {};
    switch (*o.result) {
    case TransformResult::SourceNotOpened:
    case TransformResult::SourceNotRead:
    case TransformResult::NotAContainer: return r.source.path;
    case TransformResult::TargetNotOpened:
    case TransformResult::TargetNotWritten: return r.target.path;
    default: return {};
    }
}

int Main(int argc, char** argv)
{
    CLI::App app("Verschlüsselt eine Datei in eine andere oder entschlüsselt sie zurück, mit Blowfish, DES, "
                 "GOST, IDEA, Loki91 oder RC4.",
                 kProgram);
    app.formatter(std::make_shared<GermanFormatter>());
    app.option_defaults()->group("Optionen");
    app.set_help_flag("-h,--help", "Zeigt diese Hilfe und endet");
    app.set_version_flag("-V,--version", std::string(kProgram) + " " + ZARVELO_VERSION,
                         "Zeigt die Version und endet");
    app.allow_extras();
    app.require_subcommand(0, 1);
    app.footer(Epilog(true));

    RawCall raw;
    auto addCommand = [&](const char* name, const char* description) {
        CLI::App* command = app.add_subcommand(name, description);
        command->group("Befehle");
        command->get_help_ptr()->group("Optionen");
        command->footer(Epilog(false));
        command->add_option("QUELLE", raw.source, "Quelldatei, - für die Standardeingabe")->type_name("");
        command->add_option("ZIEL", raw.target, "Zieldatei, - für die Standardausgabe")->type_name("");
        command->add_option("-a,--algorithm", raw.algorithm,
                            "blowfish, des, gost, idea, loki91 oder rc4, in beliebiger Schreibung; "
                            "Vorgabe: idea")
            ->type_name("ALGORITHMUS")
            ->expected(1)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        AddKeyFileOption(*command, raw);
        command->add_flag("-f,--force", raw.force, "Ersetzt ein vorhandenes ZIEL und schreibt auch auf ein Terminal");
        command->add_flag("-q,--no-progress", raw.noProgress, "Zeigt keinen Fortschrittsbalken");
        command->add_option("-o,--output-dir", raw.outputDir,
                            "Nimmt alle Argumente als Quellen und schreibt jedes Ziel nach ORDNER; vorhandene "
                            "Ziele ersetzt es nur mit --force")
            ->type_name("ORDNER")
            ->expected(1)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        command->add_flag("-r,--recursive", raw.recursive, "Mit -o: nimmt Ordner samt Unterordnern mit");
        return command;
    };
    CLI::App* encrypt = addCommand("encrypt", "Verschlüsselt QUELLE nach ZIEL");
    CLI::App* decrypt = addCommand("decrypt", "Entschlüsselt QUELLE nach ZIEL");
    decrypt->get_option("--algorithm")->description(
        "blowfish, des, gost, idea, loki91 oder rc4, in beliebiger Schreibung, oder auto: der Algorithmus, "
        "der mit dem Schlüssel einen erkennbaren Inhalt ergibt; Vorgabe: idea");
    CLI::App* identify = AddIdentifyCommand(app, raw);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (auto refused = RefuseSwitchValues(argc, argv)) return UsageError(app, *refused);
        return ParseFailure(app, e);
    }
    if (auto refused = RefuseSwitchValues(argc, argv)) return UsageError(app, *refused);
    const CLI::App* command = encrypt->parsed()    ? encrypt
                              : decrypt->parsed()  ? decrypt
                              : identify->parsed() ? identify
                                                   : nullptr;
    Call call;
    if (auto refused = CheckCall(app, command, raw, call)) return UsageError(app, *refused);
    if (auto refused = CheckCpuVariable()) return UsageError(app, *refused);

    RunRequest request;
    request.source = call.source == "-" ? FileRef::Descriptor(STDIN_FILENO, kStdinLabel) : FileRef::Path(call.source);
    request.target =
        call.target == "-" ? FileRef::Descriptor(STDOUT_FILENO, kStdoutLabel) : FileRef::Path(call.target);
    request.direction = call.direction;
    request.algorithm = call.algorithm;

    // The core refuses the same file before an empty key; asking for the key
    // first would have the user type it for a run that cannot start. Any
    // key will do for this question.
    if (auto refused = RefuseRequest(request.source, request.target, "-");
        !call.identify && !call.outputDir && refused && refused->refusal == Refusal::SameFile) {
        PrintOutcome(*refused);
        return kExitSameFile;
    }
    if (auto refused = RefuseExistingTarget(call)) return *refused;

    InstallStopHandlers();
    if (auto refused = OpenDeviceTarget(app, call, request.target)) return *refused;
    std::optional<std::string> environmentKey = TakeEnvironmentKey();
    std::string keyUtf8;
    if (auto failed = ReadKey(app, call, environmentKey, keyUtf8)) return *failed;
    if (auto refused = TakeKeyText(request, keyUtf8)) {
        PrintOutcome(*refused);
        return kExitKeyEncoding;
    }
    if (StopSignal()) {
        SecureWipe(request.keyText);
        return Stopped(StopSignal());
    }
    if (call.identify || call.outputDir) {
        const int code = call.identify ? RunIdentify(call.sources, request.keyText, call.mime)
                                       : RunBatch(ToBatchCall(call), request.keyText);
        SecureWipe(request.keyText);
        return StopSignal() ? Stopped(StopSignal()) : code;
    }
    std::optional<HeldBackReads> heldBack;
    if (call.autoAlgorithm) {
        if (auto refused = ChooseAlgorithm(request, heldBack)) {
            SecureWipe(request.keyText);
            return Fail(IdentifyLine(call.source, *refused), IdentifyExitCode(refused->verdict));
        }
    }

    std::optional<ProgressBar> bar;
    if (!call.noProgress && ::isatty(STDERR_FILENO)) bar.emplace(STDERR_FILENO);
    TransformOptions options;
    if (heldBack) options.files = &*heldBack;
    options.progress = [&bar](std::uint64_t done, std::uint64_t total) {
        if (bar) bar->Update(done, total);
        return StopSignal() == 0;
    };
    options.stop = &StopFlag();
    options.wakeSignal = WakeSignal();
    const RunOutcome outcome = ExecuteRequest(request, options);
    SecureWipe(request.keyText);
    if (bar) bar->Clear();

    // A signal ends the run however the run then failed: a write to a
    // closed pipe fails with the SIGPIPE that announced it.
    if (!outcome.Succeeded() && StopSignal()) return Stopped(StopSignal());
    const int code = ExitCodeFor(outcome);
    if (code != kExitDone) PrintOutcome(outcome, FailedFile(outcome, request));
    return code;
}

}  // namespace

}  // namespace zarvelo::cli

int main(int argc, char** argv) { return zarvelo::cli::Main(argc, argv); }
