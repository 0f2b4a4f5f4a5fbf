#include "cli/identify.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "core/run/exit_codes.h"
#include "core/run/reasons.h"
#include "cli/report.h"
#include "cli/stop_signal.h"
#include "core/files/file_layer.h"
#include "core/files/worker_pool.h"
#include "core/key/secure_wipe.h"
#include "core/run/messages.h"
#include "core/run/source_start.h"

#ifdef ZARVELO_HAVE_IDENTIFY
#include "core/identify/identify.h"
#endif

namespace zarvelo::cli {

const char* const kIdentifyUnavailable =
    "Dieses zarvelo-cli wurde ohne libmagic gebaut und kann Algorithmen nicht erkennen.";

std::string IdentifyLine(const std::string& name, const Identification& id)
{
    return ShownName(name) + ": " + id.detail;
}

int IdentifyExitCode(Verdict verdict) { return ExitCodeFor(verdict); }

namespace {

Identification Failed(Verdict verdict, std::string text) { return {verdict, std::nullopt, std::move(text)}; }

}  // namespace

#ifdef ZARVELO_HAVE_IDENTIFY

bool IdentifyAvailable() { return true; }

Identification ContentAlgorithmJudge::Judge(std::span<const std::uint8_t> start, std::optional<std::uint64_t> size,
                                            bool whole, std::string_view keyText) const
{
    // libmagic loads its database once per thread that judges.
    thread_local ContentJudge judge;
    return JudgeAlgorithm(judge, start, size, whole, keyText, mime_);
}

#else

bool IdentifyAvailable() { return false; }

Identification ContentAlgorithmJudge::Judge(std::span<const std::uint8_t>, std::optional<std::uint64_t>, bool,
                                            std::string_view) const
{
    return Failed(Verdict::NotRecognised, kIdentifyUnavailable);
}

#endif

Identification IdentifyFile(const std::string& path, std::string_view keyText, bool mime)
{
    const FileRef source = path == "-" ? FileRef::Descriptor(STDIN_FILENO, path) : FileRef::Path(path);
    const SourceStart start = ReadSourceStart(FileLayer::System(), source, &StopFlag());
    // A file that could not be opened or read, with the system's reason.
    auto failed = [&start](Verdict verdict, const char* text) {
        return Failed(verdict, std::string(text) + " (" + ReasonText(start.error) + ")");
    };
    switch (start.result) {
    case TransformResult::Done: break;
    case TransformResult::SourceNotOpened: return failed(Verdict::NotOpened, messages::kSourceNotOpened);
    default: return failed(Verdict::NotRead, messages::kSourceNotRead);
    }
    return ContentAlgorithmJudge(mime).Judge(start.bytes, start.size, start.whole, keyText);
}

int RunIdentify(const std::vector<std::string>& files, std::string_view keyText, bool mime)
{
    // Each file is read only at its start, so a folder of thousands is
    // judged in parallel; the lines still come in the order given.
    std::vector<std::optional<Identification>> results(files.size());
    std::atomic<std::size_t> next{0};
    // The workers use the pool's lock, made before any of them starts.
    StopAwareThreads workers(unsigned(std::min<std::size_t>(DefaultThreads(), files.size())), [&] {
        const ThreadKeyResidueWiper wiper;
        for (std::size_t i; (i = next++) < files.size() && StopSignal() == 0;) {
            Identification id = IdentifyFile(files[i], keyText, mime);
            std::lock_guard lock(workers.mutex());
            results[i] = std::move(id);
            workers.Notify();
        }
    });

    int code = kExitDone;
    // The gravest verdict decides: a file not read, then one not recognised, then an ambiguous one.
    auto rank = [](int c) {
        if (c == kExitSourceNotOpened || c == kExitSourceNotRead) return 3;
        return c == kExitNotRecognised ? 2 : c == kExitAmbiguous ? 1 : 0;
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::unique_lock lock(workers.mutex());
        // A stop ends the list; a file being read then is not told.
        if (!workers.WaitUntil(lock, [&] { return results[i].has_value() || StopSignal() != 0; }) ||
            !results[i] || StopSignal() != 0)
            break;
        const Identification id = *results[i];
        lock.unlock();
        PrintOutput(IdentifyLine(files[i], id) + "\n");
        const int c = IdentifyExitCode(id.verdict);
        if (rank(c) > rank(code)) code = c;
    }
    workers.Join();
    return code;
}

}  // namespace zarvelo::cli
