// A real SIGKILL at every call of the file layer in turn, in a child process
// that runs the core: the seam picks the instant, the kernel does the rest.
// Afterwards the target is the old one or none, and no other name is in its
// directory; where the file system has no unnamed temporary files, a kill
// cannot be cleaned up after, and the one name it may leave is the
// temporary file's. The file layer's own fault injection returns errors, which the
// run can still clean up after; a kill leaves it no chance.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "core/files/chunk_pipeline.h"
#include "core/files/file_layer.h"
#include "core/run/run.h"
#include "tests/test_support.h"

namespace zarvelo {
namespace {

using test::Bytes;
using test::TempDir;

const Bytes kOld = {'o', 'l', 'd'};

enum class Op { Read, Write, Sync, Link, Rename };

// Kills the process just before its `killAt`-th call (counted from 1); with
// 0 it only counts, and remembers the kind of the last call.
class KillingFileLayer final : public FileLayerFilter {
public:
    explicit KillingFileLayer(int killAt) : killAt_(killAt) {}

    ssize_t Read(int fd, void* buffer, std::size_t size) override
    {
        return Before(Op::Read), FileLayerFilter::Read(fd, buffer, size);
    }
    ssize_t Write(int fd, const void* buffer, std::size_t size) override
    {
        return Before(Op::Write), FileLayerFilter::Write(fd, buffer, size);
    }
    int Sync(int fd) override { return Before(Op::Sync), FileLayerFilter::Sync(fd); }
    int Rename(const std::string& from, const std::string& to) override
    {
        return Before(Op::Rename), FileLayerFilter::Rename(from, to);
    }
    int RenameNoReplace(const std::string& from, const std::string& to) override
    {
        return Before(Op::Rename), FileLayerFilter::RenameNoReplace(from, to);
    }
    int Link(const std::string& from, const std::string& to) override
    {
        return Before(Op::Link), FileLayerFilter::Link(from, to);
    }
    int LinkUnnamed(int fd, const std::string& to) override
    {
        return Before(Op::Link), FileLayerFilter::LinkUnnamed(fd, to);
    }

    int calls() const { return calls_; }
    Op last() const { return last_; }

private:
    void Before(Op op)
    {
        last_ = op;
        if (++calls_ == killAt_) ::raise(SIGKILL);
    }

    int killAt_;
    // Reads and writes of long inputs come from two threads.
    std::atomic<int> calls_{0};
    std::atomic<Op> last_{Op::Read};
};

constexpr const char* kKeyText = "Schl\xFC" "ssel";

// One transform of the run's, keyed as a run keys it.
struct Transform {
    Algorithm algorithm;
    Direction direction = Direction::Encrypt;
    FileRef source;
    FileRef target;

    TransformOutcome Run(const TransformOptions& options = {}) const
    {
        return RunAlgorithm(algorithm, direction, kKeyText, source, target, options);
    }
};

// What a result of `r` holds in plain: itself after a decryption, else what
// it decrypts to.
Bytes Plaintext(Transform r, const std::string& result, const std::string& scratch)
{
    if (r.direction == Direction::Decrypt) return test::ReadFile(result);
    r.direction = Direction::Decrypt;
    r.source = FileRef::Path(result);
    r.target = FileRef::Path(scratch);
    if (!r.Run().Done()) return {};
    Bytes plain = test::ReadFile(scratch);
    ::unlink(scratch.c_str());
    return plain;
}

struct Case {
    Algorithm algorithm;
    Direction direction;
    std::size_t size;
    bool oldTarget;
    bool named;  // a named temporary file, as on NFS or vfat
};

bool IsTempName(const std::string& name) { return name.starts_with(".zarvelo-") && name.ends_with(".tmp"); }

TEST(KillPoints, KillAtEveryFileCallLeavesTheOldTargetOrNone)
{
    std::vector<Case> cases;
    for (Algorithm a : {Algorithm::IDEA, Algorithm::RC4})
        for (Direction d : {Direction::Encrypt, Direction::Decrypt})
            // One chunk, and two read and written on threads of their own.
            for (std::size_t n : {std::size_t{1000}, detail::kChunk + 3})
                for (bool old : {true, false})
                    for (bool named : {false, true}) cases.push_back({a, d, n, old, named});

    int points = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "algorithm " << int(c.algorithm)
                                        << (c.direction == Direction::Encrypt ? ", encrypt " : ", decrypt ") << c.size
                                        << " bytes" << (c.oldTarget ? ", old target" : ", new target")
                                        << (c.named ? ", named temporary file" : ""));
        TempDir dir;
        test::WriteFile(dir / "plain", test::PatternBytes(c.size));
        Transform r{c.algorithm, Direction::Encrypt, FileRef::Path(dir / "plain"), FileRef::Path(dir / "box")};
        ASSERT_TRUE(r.Run().Done());
        r.direction = c.direction;
        r.source = FileRef::Path(c.direction == Direction::Encrypt ? dir / "plain" : dir / "box");
        r.target = FileRef::Path(dir / "target");

        KillingFileLayer counter(0);
        counter.unnamedTemporaries = !c.named;
        TransformOptions o;
        o.files = &counter;
        ASSERT_TRUE(r.Run(o).Done());
        const int calls = counter.calls();
        const Op lastCall = counter.last();
        ::unlink((dir / "target").c_str());

        for (int at = 1; at <= calls; ++at, ++points) {
            SCOPED_TRACE(testing::Message() << "killed before call " << at << " of " << calls);
            if (c.oldTarget) test::WriteFile(dir / "target", kOld);
            auto before = dir.Entries();
            std::sort(before.begin(), before.end());

            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                KillingFileLayer files(at);
                files.unnamedTemporaries = !c.named;
                TransformOptions killing;
                killing.files = &files;
                ::_exit(r.Run(killing).Done() ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run did not reach call " << at;

            auto after = dir.Entries();
            std::sort(after.begin(), after.end());
            if (c.oldTarget) {
                EXPECT_EQ(test::ReadFile(dir / "target"), kOld);
            }
            // The one instant no system call can close: an existing target is
            // replaced by renaming a named copy over it, and a kill just
            // before that rename leaves the complete copy under its
            // temporary name. A new target needs no such step, unless the
            // file system has no unnamed files; with a named one, any kill
            // leaves it.
            std::vector<std::string> extra;
            std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(extra));
            const bool beforeRename = at == calls && lastCall == Op::Rename;
            if ((c.named || (c.oldTarget && beforeRename)) && extra.size() == 1 && IsTempName(extra[0])) {
                if (beforeRename) {
                    EXPECT_EQ(Plaintext(r, dir / extra[0], dir / "check"), test::PatternBytes(c.size)) << "the copy is not whole";
                }
                if (!c.oldTarget) {
                    EXPECT_FALSE(test::Exists(dir / "target"));
                }
                ::unlink((dir / extra[0]).c_str());
                continue;
            }
            EXPECT_EQ(after, before) << "a name was left in the target's directory";
            for (const auto& name : after)
                if (name != "plain" && name != "box" && name != "target") ::unlink((dir / name).c_str());
        }
    }
    RecordProperty("kill_points", points);
}

}  // namespace
}  // namespace zarvelo
