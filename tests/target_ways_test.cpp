// How a finished target is put in place, seen through the calls the file
// layer makes: the data on the device before it gets its name, the name
// before the directory is synced; never a file replaced without
// permission, not even one that appears while the run goes; and where
// nothing may be made beside the target, the result staged, copied over
// once complete, and kept where the copy fails.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/container/rc4_file.h"
#include "core/files/chunk_pipeline.h"
#include "core/files/file_layer.h"
#include "core/files/paths.h"
#include "core/files/temporary_names.h"
#include "core/run/messages.h"
#include "core/run/run.h"
#include "tests/test_support.h"

namespace zarvelo {
namespace {

using test::Bytes;
using test::TempDir;

const Bytes kOld = {'o', 'l', 'd'};
const Bytes kIntruder = {'t', 'h', 'e', 'i', 'r', 's'};

// The platform's layer with a system of the test's choosing in front, and a
// log of the calls that put a target in place. Files are named in the log
// by what they are: "target", "temp" (beside it), "stage" (in the
// temporary folder).
class RecordingFiles final : public FileLayerFilter {
public:
    RecordingFiles(std::string target, std::string stageDir)
        : target_(std::move(target)), dir_(DirectoryOf(target_)), stageDir_(std::move(stageDir))
    {
    }

    std::vector<std::string> log;
    // No file may be made beside the target (a directory the user may not write).
    bool refuseBeside = false;
    // Nor in the temporary folder.
    bool refuseStage = false;
    // The file system cannot refuse to replace by a rename (NFS), nor keep
    // two names of a file (vfat).
    bool noReplaceFlag = false;
    bool noHardLinks = false;
    // A rename over the target is refused (a sticky directory, the target someone else's).
    bool refuseRenameOver = false;
    // Called at the data's sync: what happens between the target's opening and its commit.
    std::function<void()> beforeCommit;
    // Writes to the target itself (a copy over it): the n-th fails with ENOSPC.
    int failTargetWriteAt = 0;
    std::function<void()> onTargetWrite;

    int CreateUnnamed(const std::string& dir, mode_t mode) override
    {
        if (Refused(dir)) return Fail(EACCES);
        const int fd = FileLayerFilter::CreateUnnamed(dir, mode);
        if (fd >= 0) Note(fd, "temp", "create-unnamed");
        return fd;
    }
    int CreateExclusive(const std::string& path, mode_t mode) override
    {
        if (Refused(DirectoryOf(path))) return Fail(EACCES);
        const int fd = FileLayerFilter::CreateExclusive(path, mode);
        if (fd >= 0) Note(fd, Name(path), "create " + Name(path));
        return fd;
    }
    int OpenForWriting(const std::string& path) override
    {
        const int fd = FileLayerFilter::OpenForWriting(path);
        if (fd >= 0 && path == target_) names_[fd] = "target";
        return fd;
    }
    ssize_t Write(int fd, const void* buffer, std::size_t size) override
    {
        if (names_[fd] == "target") {
            if (onTargetWrite) onTargetWrite();
            if (++targetWrites_ == failTargetWriteAt) return Fail(ENOSPC);
        }
        return FileLayerFilter::Write(fd, buffer, size);
    }
    int Sync(int fd) override
    {
        if (beforeCommit && names_[fd] != "target") {
            beforeCommit();
            beforeCommit = nullptr;
        }
        log.push_back("sync " + names_[fd]);
        return FileLayerFilter::Sync(fd);
    }
    int Truncate(int fd, off_t size) override
    {
        log.push_back("truncate " + names_[fd]);
        return FileLayerFilter::Truncate(fd, size);
    }
    int SyncDirectory(const std::string& dir) override
    {
        log.push_back(dir == dir_ ? "sync-dir" : "sync-dir " + dir);
        return FileLayerFilter::SyncDirectory(dir);
    }
    int Rename(const std::string& from, const std::string& to) override
    {
        log.push_back("rename " + Name(from) + " " + Name(to));
        if (refuseRenameOver && to == target_) return Fail(EPERM);
        return FileLayerFilter::Rename(from, to);
    }
    int RenameNoReplace(const std::string& from, const std::string& to) override
    {
        log.push_back("rename-noreplace " + Name(from) + " " + Name(to));
        if (noReplaceFlag) return Fail(EINVAL);
        return FileLayerFilter::RenameNoReplace(from, to);
    }
    int Link(const std::string& from, const std::string& to) override
    {
        log.push_back("link " + Name(from) + " " + Name(to));
        if (noHardLinks) return Fail(EPERM);
        return FileLayerFilter::Link(from, to);
    }
    int LinkUnnamed(int fd, const std::string& to) override
    {
        log.push_back("link-unnamed " + Name(to));
        return FileLayerFilter::LinkUnnamed(fd, to);
    }
    int Unlink(const std::string& path) override
    {
        log.push_back("unlink " + Name(path));
        return FileLayerFilter::Unlink(path);
    }
    std::string TemporaryDirectory() override { return stageDir_; }

private:
    static int Fail(int error)
    {
        errno = error;
        return -1;
    }
    bool Refused(const std::string& dir) const
    {
        return (refuseBeside && dir == dir_) || (refuseStage && dir == stageDir_);
    }
    std::string Name(const std::string& path) const
    {
        if (path == target_) return "target";
        if (DirectoryOf(path) == stageDir_) return "stage";
        if (std::filesystem::path(path).filename().string().starts_with(".zarvelo-")) return "temp";
        return path;
    }
    void Note(int fd, const std::string& name, const std::string& entry)
    {
        names_[fd] = name;
        log.push_back(entry);
    }

    std::string target_;
    std::string dir_;
    std::string stageDir_;
    std::map<int, std::string> names_;
    int targetWrites_ = 0;
};

TransformOutcome Rc4Through(RecordingFiles& files, const std::string& source, const std::string& target,
                            TargetPolicy policy)
{
    Rc4State state;
    const std::uint8_t key[] = {'k', 'e', 'y'};
    Rc4SetKey(state, key);
    TransformOptions o;
    o.files = &files;
    o.policy = policy;
    return Rc4CryptFile(state, FileRef::Path(source), FileRef::Path(target), o);
}

// The data is on the device before the file gets its name, and the
// directory is synced after that, so that a crash leaves the old target or
// the whole new one. Dropping any of the three syncs fails a row.
TEST(TargetWays, DataThenNameThenDirectory)
{
    struct Case {
        const char* name;
        bool named;
        bool exists;
        std::function<void(RecordingFiles&)> system;
        std::vector<std::string> calls;
    };
    const auto plain = [](RecordingFiles&) {};
    const Case cases[] = {
        {"new target, unnamed file", false, false, plain, {"create-unnamed", "sync temp", "link-unnamed target", "sync-dir"}},
        {"new target, named file", true, false, plain,
         {"create temp", "sync temp", "rename-noreplace temp target", "sync-dir"}},
        {"new target, no rename that refuses to replace", true, false,
         [](RecordingFiles& f) { f.noReplaceFlag = true; },
         {"create temp", "sync temp", "rename-noreplace temp target", "link temp target", "unlink temp", "sync-dir"}},
        {"new target, neither such a rename nor hard links", true, false,
         [](RecordingFiles& f) { f.noReplaceFlag = f.noHardLinks = true; },
         {"create temp", "sync temp", "rename-noreplace temp target", "link temp target", "create target",
          "rename temp target", "sync-dir"}},
        {"existing target, unnamed file", false, true, plain,
         {"create-unnamed", "sync temp", "link-unnamed temp", "rename temp target", "sync-dir"}},
        {"existing target, named file", true, true, plain, {"create temp", "sync temp", "rename temp target", "sync-dir"}},
        // Nothing may be made beside it: staged, synced, copied over and synced, then gone.
        {"existing target in a directory not to be written", false, true,
         [](RecordingFiles& f) { f.refuseBeside = true; },
         {"create stage", "sync stage", "truncate target", "sync target", "unlink stage"}},
        {"existing target in a sticky directory", true, true, [](RecordingFiles& f) { f.refuseRenameOver = true; },
         {"create temp", "sync temp", "rename temp target", "truncate target", "sync target", "unlink temp"}},
    };
    const Bytes plainBytes = test::PatternBytes(3 * detail::kChunk + 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir, stage;
        test::WriteFile(dir / "plain", plainBytes);
        if (c.exists) test::WriteFile(dir / "target", kOld);
        RecordingFiles files(dir / "target", stage.path());
        files.unnamedTemporaries = !c.named;
        c.system(files);
        EXPECT_EQ(Rc4Through(files, dir / "plain", dir / "target", {.replace = c.exists}), TransformResult::Done);
        EXPECT_EQ(files.log, c.calls);
        EXPECT_EQ(test::ReadFile(dir / "target"), test::Rc4Of("key", plainBytes));
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"plain", "target"}));
        EXPECT_TRUE(stage.Entries().empty());
    }
}

// Another file takes the target's name between the target's opening and
// its commit (another run, another user): without permission to replace,
// it stays as it is, and the run ends with TargetExists and nothing else
// changed, whichever way the file system gives names. With permission, the
// other is replaced, as before.
TEST(TargetWays, AFileThatTakesTheNameMeanwhileIsNeverReplacedWithoutPermission)
{
    struct Case {
        const char* name;
        bool named;
        std::function<void(RecordingFiles&)> system;
    };
    const Case cases[] = {
        {"unnamed file", false, [](RecordingFiles&) {}},
        {"named file", true, [](RecordingFiles&) {}},
        {"named file, no rename that refuses to replace", true, [](RecordingFiles& f) { f.noReplaceFlag = true; }},
        {"named file, neither such a rename nor hard links", true,
         [](RecordingFiles& f) { f.noReplaceFlag = f.noHardLinks = true; }},
    };
    const Bytes plain = test::PatternBytes(5000);
    for (bool replace : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (replace ? ", replacing allowed" : ""));
            TempDir dir, stage;
            test::WriteFile(dir / "plain", plain);
            RecordingFiles files(dir / "target", stage.path());
            files.unnamedTemporaries = !c.named;
            c.system(files);
            files.beforeCommit = [&] { test::WriteFile(dir / "target", kIntruder); };
            const TransformOutcome o = Rc4Through(files, dir / "plain", dir / "target", {.replace = replace});
            EXPECT_EQ(test::ReadFile(dir / "target"), replace ? test::Rc4Of("key", plain) : kIntruder);
            EXPECT_EQ(o, replace ? TransformResult::Done : TransformResult::TargetExists);
            EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"plain", "target"})) << "a temporary file is left";
        }
    }
}

// The same through the run: the early refusal is only the friendly word,
// and a target that appears after it ends the run in the same words.
TEST(TargetWays, RunReportsATargetThatAppearedAsAnExistingOne)
{
    TempDir dir, stage;
    test::WriteFile(dir / "plain", "plain");
    RecordingFiles files(dir / "target", stage.path());
    files.beforeCommit = [&] { test::WriteFile(dir / "target", kIntruder); };
    RunKey key(TypedKey("k"));
    const RunRequest r = test::PathRequest(dir / "plain", dir / "target", Algorithm::IDEA, key);
    TransformOptions o;
    o.files = &files;
    const RunOutcome outcome = ExecuteRun(r, o);
    EXPECT_EQ(outcome.result, TransformResult::TargetExists);
    EXPECT_EQ(outcome.refusal, Refusal::None);
    EXPECT_EQ(outcome.message, "Die Zieldatei gibt es schon!");
    EXPECT_EQ(outcome.caption, "Fehler beim Verschlüsseln");
    EXPECT_EQ(outcome.failed, FailedFile::Target);
    EXPECT_EQ(test::ReadFile(dir / "target"), kIntruder);
}

// Where nothing may be made beside an existing target, the result goes
// through the temporary folder; where it cannot go there either, only a
// policy that allows it writes the target in place. A failure or a stop
// before the copy leaves the target as it was; a failed copy keeps the
// complete result and names it.
TEST(TargetWays, StagedWhereNothingMayBeMadeBesideTheTarget)
{
    struct Case {
        const char* name;
        std::function<void(RecordingFiles&, const TempDir& stage)> system;
        TargetPolicy policy;
        TransformResult result;
        enum { Old, New, Damaged } target;
        bool kept;
    };
    const Case cases[] = {
        {"staged", [](RecordingFiles&, const TempDir&) {}, {.replace = true}, TransformResult::Done, Case::New, false},
        {"nowhere to stage, not in place", [](RecordingFiles& f, const TempDir&) { f.refuseStage = true; },
         {.replace = true}, TransformResult::TargetOnlyInPlace, Case::Old, false},
        {"nowhere to stage, in place", [](RecordingFiles& f, const TempDir&) { f.refuseStage = true; },
         {.replace = true, .inPlace = true}, TransformResult::Done, Case::New, false},
        {"the copy over fails", [](RecordingFiles& f, const TempDir&) { f.failTargetWriteAt = 2; }, {.replace = true},
         TransformResult::TargetNotWritten, Case::Damaged, true},
        // A second signal during the copy removes registered temporary
        // files at once: the staged result is none of them by then.
        {"a second signal while the copy goes",
         [](RecordingFiles& f, const TempDir& stage) {
             f.onTargetWrite = [&f, &stage] {
                 RemoveNamedTemporaries();
                 EXPECT_EQ(stage.Entries().size(), 1u) << "the staged result was removed during the copy";
                 f.failTargetWriteAt = 2;
             };
         },
         {.replace = true}, TransformResult::TargetNotWritten, Case::Damaged, true},
    };
    // More than the copy's buffer, so that a copy fails midway.
    const Bytes plain = test::PatternBytes(3 * detail::kChunk + 5);
    const Bytes old = test::PatternBytes(2 * detail::kChunk, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir, stage;
        test::WriteFile(dir / "plain", plain);
        test::WriteFile(dir / "target", old);
        RecordingFiles files(dir / "target", stage.path());
        files.refuseBeside = true;
        c.system(files, stage);
        const TransformOutcome o = Rc4Through(files, dir / "plain", dir / "target", c.policy);
        EXPECT_EQ(o, c.result);
        const Bytes now = test::ReadFile(dir / "target");
        switch (c.target) {
        case Case::Old: EXPECT_TRUE(now == old); break;
        case Case::New: EXPECT_TRUE(now == test::Rc4Of("key", plain)); break;
        case Case::Damaged: EXPECT_TRUE(now != old && now != test::Rc4Of("key", plain)); break;
        }
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"plain", "target"}));
        if (c.kept) {
            ASSERT_EQ(stage.Entries().size(), 1u);
            EXPECT_EQ(o.keptResult, stage / stage.Entries()[0]);
            EXPECT_TRUE(test::ReadFile(o.keptResult) == test::Rc4Of("key", plain)) << "the kept result is not whole";
            EXPECT_EQ(o.error, ENOSPC);
        } else {
            EXPECT_TRUE(stage.Entries().empty());
            EXPECT_TRUE(o.keptResult.empty());
        }
    }
}

// A run that fails or is stopped while it stages has not touched the
// target. The reader runs four chunks ahead at most, so what the first
// progress report does lands before it reaches the end of eight.
TEST(TargetWays, StagingThatFailsOrStopsLeavesTheTarget)
{
    const Bytes plain = test::PatternBytes(8 * detail::kChunk + 5);
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "failed");
        TempDir dir, stage;
        test::WriteFile(dir / "plain", plain);
        test::WriteFile(dir / "target", kOld);
        RecordingFiles files(dir / "target", stage.path());
        files.refuseBeside = true;
        Rc4State state;
        const std::uint8_t key[] = {'k'};
        Rc4SetKey(state, key);
        std::atomic<int> stopFlag{0};
        bool changed = false;
        TransformOptions o;
        o.files = &files;
        o.policy = {.replace = true};
        o.stop = &stopFlag;
        o.progress = [&](std::uint64_t, std::uint64_t) {
            if (changed) return true;
            changed = true;
            if (stop)
                stopFlag.store(1);
            else
                EXPECT_EQ(::truncate((dir / "plain").c_str(), 1), 0);
            return true;
        };
        const TransformOutcome out = Rc4CryptFile(state, FileRef::Path(dir / "plain"), FileRef::Path(dir / "target"), o);
        EXPECT_EQ(out, stop ? TransformResult::Cancelled : TransformResult::SourceNotRead);
        EXPECT_EQ(test::ReadFile(dir / "target"), kOld);
        EXPECT_TRUE(stage.Entries().empty());
    }
}

// The run says where the complete result is and that the target is damaged.
TEST(TargetWays, RunNamesTheKeptResult)
{
    TempDir dir, stage;
    test::WriteFile(dir / "plain", test::PatternBytes(3 * detail::kChunk));
    test::WriteFile(dir / "target", test::PatternBytes(detail::kChunk, 4));
    RecordingFiles files(dir / "target", stage.path());
    files.refuseBeside = true;
    files.failTargetWriteAt = 2;
    RunKey key(TypedKey("k"));
    RunRequest r = test::PathRequest(dir / "plain", dir / "target", Algorithm::RC4, key);
    r.policy.replace = true;
    TransformOptions o;
    o.files = &files;
    const RunOutcome outcome = ExecuteRun(r, o);
    ASSERT_EQ(stage.Entries().size(), 1u);
    const std::string kept = stage / stage.Entries()[0];
    EXPECT_EQ(outcome.message, "Konnte Zieldatei nicht schreiben!");
    EXPECT_EQ(outcome.note, "Die Zieldatei ist beschädigt; das vollständige Ergebnis liegt in " + kept + ".");
    EXPECT_EQ(outcome.keptResult, kept);
    EXPECT_EQ(outcome.failed, FailedFile::Target);
}

// Every named temporary file being written at once has its entry for the
// second signal's clean-up, however many a batch writes (8 slots once left
// the ninth and later out).
TEST(TemporaryNames, EveryOneIsRemovedBySecondSignalsCleanUp)
{
    TempDir dir;
    std::vector<RegisteredName> names;
    for (int i = 0; i < 40; ++i) {
        const std::string path = dir / (".zarvelo-" + std::to_string(i) + ".tmp");
        names.emplace_back(path);
        test::WriteFile(path, kOld);
    }
    // Forgotten names are not removed: a result that has become the target.
    names[3].Forget();
    const pid_t pid = ::fork();
    if (pid == 0) {
        RemoveNamedTemporaries();  // as the handler does, and the process ends
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{".zarvelo-3.tmp"});
}

}  // namespace
}  // namespace zarvelo
