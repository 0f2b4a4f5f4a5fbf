#include "cli/run_call.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "cli/batch.h"
#include "cli/exit_codes.h"
#include "cli/identify.h"
#include "cli/key_input.h"
#include "cli/progress_bar.h"
#include "cli/recover.h"
#include "cli/report.h"
#include "cli/stop_signal.h"
#include "core/messages.h"
#include "core/secure_wipe.h"

namespace zarvelo::cli {

namespace {

constexpr const char* kKeyVariable = "ZARVELO_KEY";

// Labels for the streams. They differ so that the core's comparison of the
// path texts lets "- -" through; the identity check still looks at the
// descriptors.
constexpr const char* kStdinLabel = "(Standardeingabe)";
constexpr const char* kStdoutLabel = "(Standardausgabe)";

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
std::optional<int> ReadKey(const Call& call, std::optional<std::string>& fromEnvironment, std::string& keyUtf8)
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
        return UsageError(call.command, "Die Schlüsseldatei ist ein Terminal, und dort wäre der Schlüssel zu "
                                        "sehen; ohne --key-file fragt das Programm am Terminal ohne Anzeige nach ihm.");
    case KeyStatus::NoTerminal:
        return Fail("Kein Schlüssel: geben Sie --key-file DATEI an, setzen Sie ZARVELO_KEY oder starten Sie "
                    "das Programm an einem Terminal.",
                    kExitNoKey);
    case KeyStatus::Mismatch: return Fail("Die beiden eingegebenen Schlüssel stimmen nicht überein!", kExitNoKey);
    case KeyStatus::Cancelled:
        Print(std::string(messages::kStatusCancelled) + "\n");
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
std::optional<int> OpenDeviceTarget(const Call& call, FileRef& target)
{
    int fd = STDOUT_FILENO;
    if (call.target != "-") {
        struct stat st {};
        if (::stat(call.target.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
        while ((fd = ::open(call.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY)) < 0) {
            if (errno != EINTR) return Fail(messages::kTargetNotOpened, kExitTargetNotOpened, call.target, errno);
            if (StopSignal()) return Stopped(StopSignal());
        }
        target = FileRef::Descriptor(fd, call.target);
    }
    if (::isatty(fd) && !call.force)
        return UsageError(call.command,
                          "Das Ziel ist ein Terminal; leiten Sie die Ausgabe um oder geben Sie --force an.");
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

// One transform of QUELLE into ZIEL, with the key text in the request,
// which it wipes.
int RunSingle(const Call& call, RunRequest& request, const RequestRunner& run)
{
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
    const RunOutcome outcome = run(request, options);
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

int RunCall(const Call& call, const RequestRunner& run)
{
    // The search asks for no key: it is looking for one.
    if (call.recover) {
        InstallStopHandlers();
        return RunRecover(call);
    }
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
    if (auto refused = OpenDeviceTarget(call, request.target)) return *refused;
    std::optional<std::string> environmentKey = TakeEnvironmentKey();
    std::string keyUtf8;
    if (auto failed = ReadKey(call, environmentKey, keyUtf8)) return *failed;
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
                                       : RunBatch(ToBatchCall(call), request.keyText, run);
        SecureWipe(request.keyText);
        return StopSignal() ? Stopped(StopSignal()) : code;
    }
    return RunSingle(call, request, run);
}

}  // namespace zarvelo::cli
