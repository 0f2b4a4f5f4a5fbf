// Faults that the kernel makes, not the test's file layer: a file system that
// runs out of room or of inodes, a target directory that goes away, a source
// that shrinks, grows or loses its name while it is read.

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/files/chunk_pipeline.h"
#include "core/run/messages.h"
#include "core/run/run.h"
#include "tests/test_support.h"

namespace zarvelo {
namespace {

using test::Bytes;
using test::TempDir;

const Bytes kOld = {'o', 'l', 'd', ' ', 't', 'a', 'r', 'g', 'e', 't'};

// A run as a front end starts it, over an existing target when there is one.
RunOutcome RunOf(Algorithm a, Direction d, const std::string& source, const std::string& target,
                 const TransformOptions& options = {})
{
    RunKey key(TypedKey("Schl\xC3\xBCssel"));
    RunRequest r = test::PathRequest(source, target, a, key);
    r.direction = d;
    r.policy.replace = true;
    return ExecuteRun(r, options);
}

// A tmpfs of its own, so that a full disk is a real full disk. Mounting needs
// root with CAP_SYS_ADMIN, as CI runs; elsewhere `skip` says why not.
class SmallTmpfs {
public:
    SmallTmpfs(const std::string& where, std::size_t bytes, unsigned inodes) : path_(where)
    {
        if (::geteuid() != 0) {
            skip_ = "mounting a tmpfs needs root";
            return;
        }
        ::mkdir(path_.c_str(), 0700);
        const std::string options = "size=" + std::to_string(bytes) + ",nr_inodes=" + std::to_string(inodes) + ",mode=0700";
        if (::mount("zarvelo-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            skip_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallTmpfs()
    {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    const std::string& skip() const { return skip_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    std::uint64_t FreeBlocks() const
    {
        struct statvfs s {};
        EXPECT_EQ(::statvfs(path_.c_str(), &s), 0);
        return s.f_bfree;
    }
    std::uint64_t FreeInodes() const
    {
        struct statvfs s {};
        EXPECT_EQ(::statvfs(path_.c_str(), &s), 0);
        return s.f_ffree;
    }
    std::size_t Entries() const
    {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path_)) ++n;
        return n;
    }

private:
    std::string path_;
    std::string skip_;
    bool mounted_ = false;
};

// Every algorithm in both directions, into a tmpfs too small for the result:
// a source of one chunk takes the plain path, a longer one the threaded path.
// Besides the old target's bytes, the free blocks and inodes show that no
// unnamed temporary file lives on either.
TEST(RealFaults, FullFileSystemFailsTheWriteAndKeepsTheOldTarget)
{
    TempDir dir;
    SmallTmpfs fs(dir / "mnt", 256 << 10, 64);
    if (!fs.skip().empty()) GTEST_SKIP() << fs.skip();

    for (std::size_t n : {std::size_t{300} << 10, detail::kChunk + 3}) {
        test::WriteFile(dir / "plain", test::PatternBytes(n));
        for (Algorithm a : {Algorithm::Blowfish, Algorithm::DES, Algorithm::GOST, Algorithm::IDEA, Algorithm::Loki91,
                            Algorithm::RC4}) {
            ASSERT_TRUE(RunOf(a, Direction::Encrypt, dir / "plain", dir / "box").Succeeded());
            for (Direction d : {Direction::Encrypt, Direction::Decrypt}) {
                test::WriteFile(fs / "target", kOld);
                const std::uint64_t blocks = fs.FreeBlocks(), inodes = fs.FreeInodes();
                const auto source = d == Direction::Encrypt ? dir / "plain" : dir / "box";
                const RunOutcome o = RunOf(a, d, source, fs / "target");
                EXPECT_EQ(o.result, TransformResult::TargetNotWritten) << int(a) << " n=" << n;
                EXPECT_EQ(o.message, messages::kTargetNotWritten);
                EXPECT_EQ(test::ReadFile(fs / "target"), kOld);
                EXPECT_EQ(fs.Entries(), 1u);
                EXPECT_EQ(fs.FreeBlocks(), blocks);
                EXPECT_EQ(fs.FreeInodes(), inodes);
            }
        }
    }
}

// The new file is written beside the old one, so a result that would fit
// only in the old one's place fails; the old one is worth more than a run.
TEST(RealFaults, RoomForTheResultOnlyInTheOldOnesPlaceKeepsTheOld)
{
    TempDir dir;
    SmallTmpfs fs(dir / "mnt", 64 << 10, 64);
    if (!fs.skip().empty()) GTEST_SKIP() << fs.skip();
    const Bytes old = test::PatternBytes(40 << 10, 7);
    test::WriteFile(fs / "target", old);
    test::WriteFile(dir / "plain", test::PatternBytes(36 << 10));

    const RunOutcome o = RunOf(Algorithm::RC4, Direction::Encrypt, dir / "plain", fs / "target");
    EXPECT_EQ(o.result, TransformResult::TargetNotWritten);
    EXPECT_EQ(test::ReadFile(fs / "target"), old);
    EXPECT_EQ(fs.Entries(), 1u);

    ASSERT_EQ(::unlink((fs / "target").c_str()), 0);
    EXPECT_TRUE(RunOf(Algorithm::RC4, Direction::Encrypt, dir / "plain", fs / "target").Succeeded());
}

TEST(RealFaults, NoInodeLeftIsATargetThatCannotBeOpened)
{
    TempDir dir;
    SmallTmpfs fs(dir / "mnt", 1 << 20, 3);
    if (!fs.skip().empty()) GTEST_SKIP() << fs.skip();
    test::WriteFile(dir / "plain", test::PatternBytes(1000));
    // The root directory takes one inode; fill the rest.
    for (int i = 0; fs.FreeInodes() > 0; ++i) test::WriteFile(fs / ("f" + std::to_string(i)), kOld);
    const std::size_t entries = fs.Entries();

    const RunOutcome o = RunOf(Algorithm::IDEA, Direction::Encrypt, dir / "plain", fs / "f0");
    EXPECT_EQ(o.result, TransformResult::TargetNotOpened);
    EXPECT_EQ(o.message, messages::kTargetNotOpened);
    EXPECT_EQ(test::ReadFile(fs / "f0"), kOld);
    EXPECT_EQ(fs.Entries(), entries);
}

// Reading runs at most four chunks ahead of the transform, so a change at
// the first progress report lands before the reader reaches the end of a
// source of five chunks and more.
struct ChangeWhileRead {
    const char* name;
    Algorithm algorithm;
    Direction direction;
    std::function<void(const std::string& source)> change;
    TransformResult expected;
};

TEST(RealFaults, SourceChangedWhileItIsRead)
{
    const std::size_t n = 5 * detail::kChunk + 5;
    auto shrink = [](const std::string& s) { ASSERT_EQ(::truncate(s.c_str(), 1 << 20), 0); };
    auto shrinkToZero = [](const std::string& s) { ASSERT_EQ(::truncate(s.c_str(), 0), 0); };
    auto grow = [n](const std::string& s) { ASSERT_EQ(::truncate(s.c_str(), off_t(2 * n)), 0); };
    auto unlinkIt = [](const std::string& s) { ASSERT_EQ(::unlink(s.c_str()), 0); };
    const ChangeWhileRead cases[] = {
        {"shrunk, encrypting", Algorithm::IDEA, Direction::Encrypt, shrink, TransformResult::SourceNotRead},
        {"shrunk, decrypting", Algorithm::IDEA, Direction::Decrypt, shrink, TransformResult::SourceNotRead},
        {"emptied, decrypting", Algorithm::Loki91, Direction::Decrypt, shrinkToZero, TransformResult::SourceNotRead},
        {"shrunk, RC4", Algorithm::RC4, Direction::Encrypt, shrink, TransformResult::SourceNotRead},
        // The size measured at the start is a hint: a source that grows is
        // read to its new end.
        {"grown, RC4", Algorithm::RC4, Direction::Encrypt, grow, TransformResult::Done},
        {"grown, decrypting", Algorithm::IDEA, Direction::Decrypt, grow, TransformResult::Done},
        // The open descriptor keeps an unlinked file readable: the run reads
        // it to its end, and the result is the whole of it.
        {"unlinked, RC4", Algorithm::RC4, Direction::Encrypt, unlinkIt, TransformResult::Done},
        {"unlinked, decrypting", Algorithm::IDEA, Direction::Decrypt, unlinkIt, TransformResult::Done},
    };
    const Bytes plain = test::PatternBytes(n, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        test::WriteFile(dir / "plain", plain);
        std::string source = dir / "plain";
        if (c.direction == Direction::Decrypt) {
            ASSERT_TRUE(RunOf(c.algorithm, Direction::Encrypt, dir / "plain", dir / "box").Succeeded());
            source = dir / "box";
        }
        const Bytes before = test::ReadFile(source);
        test::WriteFile(dir / "target", kOld);
        const std::size_t entries = dir.Entries().size();

        TransformOptions o;
        bool changed = false;
        o.progress = [&](std::uint64_t, std::uint64_t) {
            if (!changed) c.change(source);
            changed = true;
            return true;
        };
        const RunOutcome out = RunOf(c.algorithm, c.direction, source, dir / "target", o);
        ASSERT_TRUE(changed);
        EXPECT_EQ(out.result, c.expected);
        if (c.expected != TransformResult::Done) {
            EXPECT_EQ(out.message, messages::kSourceNotRead);
            EXPECT_EQ(test::ReadFile(dir / "target"), kOld);
            EXPECT_EQ(dir.Entries().size(), entries) << "a temporary file was left behind";
            continue;
        }
        if (std::string_view(c.name).starts_with("grown")) {
            // Both transforms are deterministic: a run over the grown file gives the same bytes.
            ASSERT_TRUE(RunOf(c.algorithm, c.direction, source, dir / "again").Succeeded());
            if (c.algorithm == Algorithm::RC4) {
                EXPECT_EQ(test::ReadFile(dir / "target").size(), 2 * n);
            }
            EXPECT_TRUE(test::ReadFile(dir / "target") == test::ReadFile(dir / "again"));
        } else if (c.direction == Direction::Decrypt) {
            EXPECT_TRUE(test::ReadFile(dir / "target") == plain);
        } else {
            // RC4 is its own inverse.
            ASSERT_TRUE(RunOf(c.algorithm, Direction::Decrypt, dir / "target", dir / "back").Succeeded());
            EXPECT_TRUE(test::ReadFile(dir / "back") == plain);
        }
    }
}

// The unnamed file lives on after its directory is gone, but it cannot be
// given a name there any more.
TEST(RealFaults, TargetDirectoryRemovedMidwayIsAWriteFailure)
{
    TempDir dir;
    test::WriteFile(dir / "plain", test::PatternBytes(3 * detail::kChunk));
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0700), 0);
    TransformOptions o;
    o.progress = [&](std::uint64_t, std::uint64_t) {
        ::rmdir((dir / "out").c_str());
        return true;
    };
    const RunOutcome out = RunOf(Algorithm::IDEA, Direction::Encrypt, dir / "plain", dir / "out/target", o);
    EXPECT_EQ(out.result, TransformResult::TargetNotWritten);
    EXPECT_EQ(out.message, messages::kTargetNotWritten);
    EXPECT_FALSE(test::Exists(dir / "out"));
    EXPECT_EQ(dir.Entries().size(), 1u);
}

// A target that can only be written over, on a file system too full for
// the copy: the copy stops midway, the target is damaged, and the complete
// result stays where it was made, named in the message. Once, the complete
// result was deleted with it. Staged in the temporary folder where the
// target's directory takes no file (as nobody, one of root's); beside the
// target in a sticky directory, where the rename over someone else's file
// is refused.
TEST(RealFaults, CopyOverAFullFileSystemKeepsTheCompleteResult)
{
    struct Case {
        const char* name;
        mode_t mountMode;
        std::size_t oldSize, newSize;
        bool keptBeside;
    };
    const Case cases[] = {
        {"a directory not to be written", 0755, 40 << 10, 100 << 10, false},
        {"a sticky directory", 01777, 8 << 10, 40 << 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        SmallTmpfs fs(dir / "mnt", 64 << 10, 64);
        if (!fs.skip().empty()) GTEST_SKIP() << fs.skip();
        ASSERT_EQ(::chmod((dir / "mnt").c_str(), c.mountMode), 0);
        ASSERT_EQ(::mkdir((dir / "tmp").c_str(), 0777), 0);
        ::chmod((dir / "tmp").c_str(), 0777);
        const Bytes old = test::PatternBytes(c.oldSize, 2), plain = test::PatternBytes(c.newSize, 3);
        test::WriteFile(fs / "target", old);
        test::WriteFile(dir / "plain", plain);
        ::chmod((fs / "target").c_str(), 0666);
        ::chmod((dir / "plain").c_str(), 0644);

        const pid_t pid = ::fork();
        if (pid == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(99);
            ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
            const RunOutcome o = RunOf(Algorithm::RC4, Direction::Encrypt, dir / "plain", fs / "target");
            if (o.result != TransformResult::TargetNotWritten || o.error != ENOSPC) ::_exit(1);
            if (o.note != "Die Zieldatei ist beschädigt; das vollständige Ergebnis liegt in " + o.keptResult + ".")
                ::_exit(2);
            const bool beside = o.keptResult.starts_with(fs / ".zarvelo-");
            const bool staged = o.keptResult.starts_with(dir / "tmp/zarvelo-");
            ::_exit(beside == c.keptBeside && staged != c.keptBeside ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0) << "the outcome is not a kept result where expected";

        std::vector<std::string> kept;
        for (const std::string& where : {fs / "", dir / "tmp"})
            for (const auto& e : std::filesystem::directory_iterator(where))
                if (e.path().filename() != "target") kept.push_back(e.path());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(test::ReadFile(kept[0]) == test::Rc4Of("Schl\xFCssel", plain)) << "the kept result is not whole";
        const Bytes now = test::ReadFile(fs / "target");
        EXPECT_TRUE(now != old && now != test::Rc4Of("Schl\xFCssel", plain)) << "the target is not damaged: no copy failed";
        ::unlink(kept[0].c_str());
    }
}

}  // namespace
}  // namespace zarvelo
