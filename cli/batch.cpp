#include "cli/batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "cli/command_key.h"
#include "core/run/exit_codes.h"
#include "cli/help_text.h"
#include "cli/identify.h"
#include "cli/platform.h"
#include "cli/progress_bar.h"
#include "cli/progress_signal.h"
#include "core/run/reasons.h"
#include "cli/report.h"
#include "cli/stop_signal.h"
#include "core/files/file_layer.h"
#include "core/files/worker_pool.h"
#include "core/key/ascii.h"
#include "core/key/secure_wipe.h"
#include "core/run/messages.h"
#include "core/run/path_compare.h"
#include "core/run/run.h"

namespace zarvelo::cli {

namespace {

namespace fs = std::filesystem;

struct Job {
    Job(std::string s, std::string r, std::uint64_t n) : source(std::move(s)), relative(std::move(r)), size(n) {}
    std::string source;
    std::string relative;  // the source's name below the output folder
    std::uint64_t size = 0;
    std::optional<Algorithm> algorithm;
    std::string target;
    bool dropped = false;  // failed before its run
};

// Names are UTF-8 everywhere; a std::filesystem::path made from a narrow
// string on Windows would read it in the ANSI code page instead.
fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// With "/" between the names on every platform, as the batch joins them.
std::string Utf8Of(const fs::path& path)
{
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

int StatPath(const std::string& path, struct stat& st) { return FileLayer::System().StatPath(path, st); }

// The file layer's identity: on Windows st_ino tells nothing (it is 0 for
// every file), the volume's serial and the file's index do.
using FileId = std::pair<std::uint64_t, std::uint64_t>;

std::optional<FileId> IdOf(const std::string& path)
{
    FileIdentity id;
    if (FileLayer::System().IdentifyPath(path, id) != 0) return std::nullopt;
    return FileId{id.volume, id.file};
}

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

// The name a source argument keeps below the output folder: its last
// component, or none for ".", ".." and "/", whose contents go right below it.
std::string LastComponent(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && std::strchr(kSeparators, p.back())) p.pop_back();
    const auto slash = p.find_last_of(kSeparators);
    std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
#ifdef _WIN32
    // A drive ("C:") has no name of its own either.
    if (last.size() == 2 && last[1] == ':') return "";
#endif
    return last == "." || last == ".." || last.empty() || last == "/" ? "" : last;
}

std::string Join(const std::string& a, const std::string& b) { return a.empty() ? b : b.empty() ? a : a + "/" + b; }

// Failures and the bar share standard error, one line at a time.
class Reporter {
public:
    explicit Reporter(bool progress)
    {
        if (progress && IsTerminal(STDERR_FILENO)) bar_.emplace(stderr);
    }
    // `error`: the system's error number behind the failure, or 0; `note`:
    // a further line about it.
    void Failed(const std::string& path, const std::string& reason, int error = 0, const std::string& note = {})
    {
        std::lock_guard lock(mutex_);
        ++failed_;
        if (bar_) bar_->Clear();
        const std::string name = ShownName(path);
        std::string line = name + ": " + reason + (error ? " (" + ReasonText(error) + ")" : "") + "\n";
        if (!note.empty()) line += name + ": " + ShownName(note) + "\n";
        std::fputs(line.c_str(), stderr);
    }
    void Progress(std::uint64_t done, std::uint64_t total)
    {
        ReportProgress(done, total);
        std::lock_guard lock(mutex_);
        if (bar_) bar_->Update(done, total);
    }
    void Finish()
    {
        std::lock_guard lock(mutex_);
        if (bar_) bar_->Clear();
    }
    unsigned failed() const { return failed_; }

private:
    std::mutex mutex_;
    std::optional<ProgressBar> bar_;
    unsigned failed_ = 0;
};

// Every regular file below `folder`, a folder of the walk from `top`. A
// folder that cannot be read is reported with its reason and the walk goes
// on; a symbolic link to a folder is not followed (a loop would never end,
// and a link can lead anywhere) but reported as skipped, so that no file is
// left out unsaid.
void WalkFolder(const std::string& top, const std::string& folder, const std::optional<FileId>& outputId,
                std::vector<Job>& found, Reporter& report)
{
    std::error_code ec;
    fs::directory_iterator it(PathOf(folder), ec), end;
    if (ec) {
        report.Failed(folder, "Konnte Quellordner nicht lesen!", ec.value());
        return;
    }
    for (; !ec && it != end; it.increment(ec)) {
        const std::string path = Utf8Of(it->path());
        std::error_code kind;
        const fs::file_status own = it->symlink_status(kind);
        const fs::file_status status = fs::is_symlink(own) ? it->status(kind) : own;
        if (kind) {
            report.Failed(path, messages::kSourceNotOpened, kind.value());
            continue;
        }
        if (fs::is_directory(status)) {
            if (fs::is_symlink(own))
                report.Failed(path, "Symbolischer Link auf einen Ordner; -r folgt ihm nicht, übersprungen.");
            else if (!(outputId && IdOf(path) == outputId))
                WalkFolder(top, path, outputId, found, report);
            continue;
        }
        if (!fs::is_regular_file(status)) {
            report.Failed(path, "Quelle ist keine reguläre Datei.");
            continue;
        }
        const std::string below = Utf8Of(it->path().lexically_relative(PathOf(top)));
        std::error_code size;
        const auto bytes = fs::file_size(it->path(), size);
        found.emplace_back(path, Join(LastComponent(top), below), size ? 0 : std::uint64_t(bytes));
    }
    if (ec) report.Failed(folder, "Konnte Quellordner nicht lesen!", ec.value());
}

// The sources as files: folders walked with -r, in name order, the output
// folder left out. What is no regular file is reported and skipped.
std::vector<Job> CollectSources(const BatchCall& call, Reporter& report)
{
    std::vector<Job> jobs;
    const auto outputId = IdOf(call.outputDir);
    for (const std::string& source : call.sources) {
        struct stat st {};
        if (StatPath(source, st) != 0) {
            report.Failed(source, messages::kSourceNotOpened, errno);
            continue;
        }
        // A pipe named on the command line (a process substitution) is read
        // as a stream; what a walk finds must be a regular file.
        if (!S_ISDIR(st.st_mode)) {
            if (S_ISREG(st.st_mode) || call.algorithm)
                jobs.emplace_back(source, LastComponent(source), S_ISREG(st.st_mode) ? std::uint64_t(st.st_size) : 0);
            else
                report.Failed(source, "Mit -a auto ist nur eine reguläre Datei eine Quelle.");
            continue;
        }
        if (!call.recursive) {
            report.Failed(source, "Quelle ist ein Ordner; -r nimmt Ordner mit.");
            continue;
        }
        std::vector<Job> found;
        WalkFolder(source, source, outputId, found, report);
        std::sort(found.begin(), found.end(), [](const Job& a, const Job& b) { return a.relative < b.relative; });
        jobs.insert(jobs.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return jobs;
}

// Runs `work(i)` for every index on all cores.
template <class Work>
void OnAllCores(std::size_t count, unsigned threads, Work work)
{
    std::atomic<std::size_t> next{0};
    StopAwareThreads workers(unsigned(std::min<std::size_t>(threads, count)), [&] {
        const ThreadKeyResidueWiper wiper;
        for (std::size_t i; (i = next++) < count && StopSignal() == 0;) work(i);
    });
    workers.Join();
}

// Two sources with one target, or a target that is one of the sources, are
// refused before anything is written. Returns whether all is clear.
bool CheckTargets(const std::vector<Job>& jobs)
{
    std::map<std::string, const Job*> byTarget;
    std::set<FileId> sourceIds;
    for (const Job& job : jobs)
        if (auto id = IdOf(job.source)) sourceIds.insert(*id);
    bool clear = true;
    for (const Job& job : jobs) {
        if (job.dropped) continue;
        const std::string key = Utf8Of(PathOf(job.target).lexically_normal());
        auto [it, inserted] = byTarget.emplace(key, &job);
        if (!inserted) {
            const std::string line = ShownName(job.target) + ": Ziel von " + ShownName(it->second->source) +
                                     " und von " + ShownName(job.source) + "\n";
            std::fputs(line.c_str(), stderr);
            clear = false;
        } else if (auto id = IdOf(job.target); id && sourceIds.contains(*id)) {
            std::fputs((ShownName(job.target) + ": Ziel von " + ShownName(job.source) + " und selbst eine Quelle\n").c_str(),
                       stderr);
            clear = false;
        }
    }
    return clear;
}

std::string Count(unsigned n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string BatchTargetName(const std::string& name, Direction direction, Algorithm algorithm)
{
    return TargetFileName(name, direction, algorithm);
}

namespace {

// The output folder may be missing, to be made, but not anything else.
bool OutputFolderUsable(const std::string& dir)
{
    std::error_code ec;
    if (!fs::exists(PathOf(dir), ec) || fs::is_directory(PathOf(dir), ec)) return true;
    std::fputs((ShownName(dir) + ": Zielordner ist kein Ordner.\n").c_str(), stderr);
    return false;
}

// With -a auto every file is judged first, so that the targets' names are
// known before the collision check, and before anything is written; a file
// that tells no algorithm is reported and dropped.
void ChooseAlgorithms(const BatchCall& call, std::vector<Job>& jobs, std::string_view keyText, Reporter& report)
{
    if (call.algorithm) {
        for (Job& job : jobs) job.algorithm = call.algorithm;
        return;
    }
    OnAllCores(jobs.size(), DefaultThreads(), [&](std::size_t i) {
        const Identification id = IdentifyFile(jobs[i].source, keyText, false);
        if (id.verdict == Verdict::Identified) {
            jobs[i].algorithm = id.algorithm;
        } else {
            jobs[i].dropped = true;
            report.Failed(jobs[i].source, id.detail);
        }
    });
}

// Each target below the output folder; false, with the reasons said, when
// two sources would share one or a target is a source.
bool NameTargets(const BatchCall& call, std::vector<Job>& jobs)
{
    for (Job& job : jobs)
        if (!job.dropped)
            job.target = call.outputDir + "/" + BatchTargetName(job.relative, call.direction, *job.algorithm);
    return CheckTargets(jobs);
}

// A failed file's line: it starts with the source, and a failure of the
// target names it.
void ReportFailure(Reporter& report, const Job& job, const RunOutcome& outcome)
{
    if (outcome.refusal == Refusal::TargetExists || outcome.result == TransformResult::TargetExists) {
        report.Failed(job.source, TargetExistsText(job.target));
        return;
    }
    if (outcome.result == TransformResult::TargetOnlyInPlace) {
        report.Failed(job.source, TargetOnlyInPlaceText(job.target));
        return;
    }
    std::string reason = outcome.message.empty() ? outcome.status : outcome.message;
    if (outcome.failed == FailedFile::Target) reason += " " + ShownName(job.target);
    report.Failed(job.source, reason, outcome.error, outcome.note);
}

// The folders the batch makes for its targets. Below the output folder each
// gets its source folder's permission bits less the umask, as a copy would;
// made with the owner's access first, so that a read-only source folder's
// copy still takes its files, and given its own bits once all is written.
// A batch that is stopped takes back the folders it made and left empty.
class OutputFolders {
public:
    explicit OutputFolders(std::string outputDir) : outputDir_(std::move(outputDir)), umask_(CreationMask()) {}

    // Makes the folders of `job`'s target; 0 or the system's error number.
    int MakeFor(const Job& job)
    {
        std::lock_guard lock(mutex_);
        if (int error = MakeOutputDir()) return error;
        const auto parts = Components(job.relative);
        std::string folder = outputDir_;
        for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
            folder += "/" + parts[k];
            // The source folder this one copies: as many levels above the
            // source as the target's folder is above the target.
            fs::path from = PathOf(job.source);
            for (std::size_t up = k + 1; up < parts.size(); ++up) from = from.parent_path();
            struct stat st {};
            const unsigned mode = StatPath(Utf8Of(from), st) == 0 && S_ISDIR(st.st_mode) ? st.st_mode & 07777 : 0777;
            if (int error = Make(folder, mode)) return error;
        }
        return 0;
    }

    // After the run: the bits they are due, or, when `stopped`, the empty
    // ones removed, the deepest first.
    void Finish(bool stopped)
    {
        std::lock_guard lock(mutex_);
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            if (stopped && RemoveEmptyFolder(it->first)) continue;
            if ((it->second & S_IRWXU) != S_IRWXU) SetFolderPermissions(it->first, it->second & ~umask_);
        }
        made_.clear();
    }

private:
    static std::vector<std::string> Components(const std::string& relative)
    {
        std::vector<std::string> parts;
        for (const auto& part : PathOf(relative)) parts.push_back(Utf8Of(part));
        return parts;
    }

    int MakeOutputDir()
    {
        if (outputReady_) return 0;
        // Each ancestor as the name gives it ("/a", "/a/b"; "C:", "C:\\a"),
        // the root and a drive's name among them, which exist.
        fs::path folder;
        for (const auto& part : PathOf(outputDir_)) {
            folder /= part;
            if (int error = Make(Utf8Of(folder), 0777)) return error;
        }
        outputReady_ = true;
        return 0;
    }

    int Make(const std::string& folder, unsigned mode)
    {
        const int error = MakeFolder(folder, mode | S_IRWXU);
        if (error == 0) {
            made_.emplace_back(folder, mode);
            return 0;
        }
        struct stat st {};
        if (error == EEXIST && StatPath(folder, st) == 0 && S_ISDIR(st.st_mode)) return 0;
        return error == EEXIST ? ENOTDIR : error;
    }

    std::mutex mutex_;
    std::string outputDir_;
    unsigned umask_ = 022;
    bool outputReady_ = false;
    std::vector<std::pair<std::string, unsigned>> made_;
};

// Runs every file that is left on all cores, each with the guarantees of a
// single run; returns how many succeeded.
unsigned RunJobs(const BatchCall& call, const std::vector<Job>& jobs, RunKey& key, const RequestRunner& run,
                 Reporter& report, OutputFolders& folders)
{
    std::uint64_t total = 0;
    unsigned files = 0;
    for (const Job& job : jobs)
        if (!job.dropped) total += job.size, ++files;
    BeginProgressReport(files);
    std::atomic<std::uint64_t> done{0};
    std::atomic<unsigned> succeeded{0};
    const unsigned cores = DefaultThreads();
    // One pool for all files: a large file's parallel decryption takes the
    // cores that the other files leave free.
    WorkerPool pool(cores);
    OnAllCores(jobs.size(), cores, [&](std::size_t i) {
        const Job& job = jobs[i];
        if (job.dropped) return;
        // Counted for SIGUSR1's line however the file ends.
        const struct Finished {
            ~Finished() { ReportFileFinished(); }
        } finished;
        const WorkerPool::Seat seat(pool);
        if (const int error = folders.MakeFor(job)) {
            report.Failed(job.source, "Konnte Zielordner nicht anlegen!", error);
            return;
        }
        RunRequest request;
        request.source = FileRef::Path(job.source);
        request.target = FileRef::Path(job.target);
        request.key = &key;
        request.direction = call.direction;
        request.algorithm = job.algorithm;
        request.policy = CommandLinePolicy(call.force, call.inPlace);
        // A device in the output folder (a link to a disk or a terminal
        // planted there) is no file of the batch's: written only with -f.
        request.policy.devices = call.force;
        TransformOptions options;
        options.pool = &pool;
        options.stop = &StopFlag();
        options.wakeSignal = WakeSignal();
        std::uint64_t reported = 0;
        options.progress = [&](std::uint64_t now, std::uint64_t) {
            report.Progress(done += now - reported, total);
            reported = now;
            return StopSignal() == 0;
        };
        const RunOutcome outcome = run(request, options, {});
        if (outcome.Succeeded()) {
            ++succeeded;
        } else if (outcome.result != TransformResult::Cancelled && !StopSignal()) {
            ReportFailure(report, job, outcome);
        }
    });
    return succeeded;
}

}  // namespace

int RunBatch(const BatchCall& call, CommandKey& key, const RequestRunner& run)
{
    if (!OutputFolderUsable(call.outputDir)) return kExitUsage;
    Reporter report(call.progress);
    std::vector<Job> jobs = CollectSources(call, report);
    // The key only for a batch with a file to run; a prompt cut short or a
    // key outside Windows-1252 is said once, not for every file.
    if (!jobs.empty()) {
        if (const auto& refused = key.key().Take()) return key.Refused(*refused);
    }
    if (StopSignal()) return Stopped(StopSignal());
    ChooseAlgorithms(call, jobs, key.key().text(), report);
    if (StopSignal()) return Stopped(StopSignal());
    if (!NameTargets(call, jobs)) {
        std::fputs("Es wurde keine Datei geschrieben.\n", stderr);
        return kExitUsage;
    }
    OutputFolders folders(call.outputDir);
    const unsigned succeeded = RunJobs(call, jobs, key.key(), run, report, folders);
    folders.Finish(StopSignal() != 0);
    report.Finish();

    const std::string summary = Count(succeeded, "Datei", "Dateien") + " verarbeitet, " +
                                std::to_string(report.failed()) + " fehlgeschlagen\n";
    std::fputs(summary.c_str(), stderr);
    if (StopSignal()) return Stopped(StopSignal());
    return report.failed() ? kExitSomeFailed : kExitDone;
}

}  // namespace zarvelo::cli
