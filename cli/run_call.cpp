#include "cli/run_call.h"

#include <unistd.h>

#include <optional>
#include <string>

#include "cli/batch.h"
#include "cli/command_key.h"
#include "core/run/exit_codes.h"
#include "cli/identify.h"
#include "cli/platform.h"
#include "cli/progress_bar.h"
#include "cli/progress_signal.h"
#include "cli/recover.h"
#include "cli/report.h"
#include "cli/stop_signal.h"
#include "core/key/secret_memory.h"

namespace zarvelo::cli {

namespace {

// Labels for the streams. They differ so that the core's comparison of the
// path texts lets "- -" through; the identity check still looks at the
// descriptors.
constexpr const char* kStdinLabel = "(Standardeingabe)";
constexpr const char* kStdoutLabel = "(Standardausgabe)";

BatchCall ToBatchCall(const Call& call)
{
    BatchCall b;
    b.direction = call.direction;
    if (!call.autoAlgorithm) b.algorithm = call.algorithm;
    b.sources = call.sources;
    b.outputDir = *call.outputDir;
    b.recursive = call.recursive;
    b.force = call.force;
    b.inPlace = call.inPlace;
    b.progress = !call.noProgress;
    return b;
}

// QUELLE into ZIEL: the request filled in from the call, the run's outcome
// told as the command line tells it.
int RunSingle(const Call& call, CommandKey& key, const RequestRunner& run)
{
    static const ContentAlgorithmJudge judge;
    RunRequest request;
    request.source = call.source == "-" ? FileRef::Descriptor(STDIN_FILENO, kStdinLabel) : FileRef::Path(call.source);
    request.target =
        call.target == "-" ? FileRef::Descriptor(STDOUT_FILENO, kStdoutLabel) : FileRef::Path(call.target);
    request.key = &key.key();
    request.direction = call.direction;
    if (call.autoAlgorithm)
        request.judge = &judge;
    else
        request.algorithm = call.algorithm;
    request.policy = CommandLinePolicy(call.force, call.inPlace);

    std::optional<ProgressBar> bar;
    if (!call.noProgress && IsTerminal(STDERR_FILENO)) bar.emplace(stderr);
    TransformOptions options;
    options.progress = [&bar](std::uint64_t done, std::uint64_t total) {
        ReportProgress(done, total);
        if (bar) bar->Update(done, total);
        return StopSignal() == 0;
    };
    options.stop = &StopFlag();
    options.wakeSignal = WakeSignal();
    RunEvents events;
    // SIGUSR1's clock starts with the work, not with the key's prompt.
    events.workBegins = [] {
        BeginProgressReport();
        return true;
    };
    const RunOutcome outcome = run(request, options, events);
    if (bar) bar->Clear();

    switch (outcome.refusal) {
    case Refusal::NoKey:
    case Refusal::EmptyKey:
    case Refusal::KeyNotWindows1252: return key.Refused(outcome);
    case Refusal::TerminalTarget:
        return UsageError(call.command, "Das Ziel ist ein Terminal; leiten Sie die Ausgabe um oder geben Sie --force an.");
    case Refusal::NotIdentified:
    case Refusal::Ambiguous:
        return Fail(IdentifyLine(call.source, {Verdict::NotRecognised, std::nullopt, outcome.message}),
                    ExitCodeFor(outcome));
    case Refusal::TargetExists: return Fail(TargetExistsText(call.target), kExitTargetExists);
    default: break;
    }
    // A signal ends the run however the run then failed: a write to a
    // closed pipe fails with the SIGPIPE that announced it.
    if (!outcome.Succeeded() && StopSignal()) return Stopped(StopSignal());
    const int code = ExitCodeFor(outcome);
    if (outcome.result == TransformResult::TargetExists) return Fail(TargetExistsText(call.target), code);
    if (outcome.result == TransformResult::TargetOnlyInPlace)
        return Fail(TargetOnlyInPlaceText(call.target), code);
    if (code != kExitDone) {
        const std::string& file = outcome.failed == FailedFile::Source   ? request.source.path
                                  : outcome.failed == FailedFile::Target ? request.target.path
                                                                         : std::string();
        PrintOutcome(outcome, file);
    }
    return code;
}

int RunIdentifyCall(const Call& call, CommandKey& key)
{
    if (const auto& refused = key.key().Take()) return key.Refused(*refused);
    if (StopSignal()) return Stopped(StopSignal());
    const int code = RunIdentify(call.sources, key.key().text(), call.mime);
    return StopSignal() ? Stopped(StopSignal()) : code;
}

}  // namespace

int RunCall(const Call& call, const RequestRunner& run)
{
    InstallStopHandlers();
    // No core dump from here on, to the end of the process: the environment
    // may hold the key already, and after the run the program only ends; a
    // second Ctrl+\ on the way out would dump what the wipes missed.
    [[maybe_unused]] static const KeyHeldGuard* const keyHeld = new KeyHeldGuard;
    // The search asks for no key: it is looking for one, and holds what it
    // finds under the same guard.
    if (call.recover) return RunRecover(call);
    CommandKey key(call);
    if (call.identify) return RunIdentifyCall(call, key);
    if (call.outputDir) return RunBatch(ToBatchCall(call), key, run);
    return RunSingle(call, key, run);
}

}  // namespace zarvelo::cli
