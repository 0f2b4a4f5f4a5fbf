// What the file layer promises around the transforms: nothing lost, nothing
// left behind, the target's kind and rights respected.

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/chunk_stream.h"
#include "core/file_io.h"
#include "core/rc4_file.h"
#include "core/run.h"
#include "core/texts.h"
#include "tests/failing_file_layer.h"
#include "tests/test_support.h"

namespace zarvelo {
namespace {

using test::Bytes;
using test::FailingFileLayer;
using test::TempDir;

const Bytes kOld = {'o', 'l', 'd'};

TransformResult Rc4(const std::string& src, const std::string& dst, FileLayer* files = nullptr)
{
    Rc4State state;
    const std::uint8_t key[] = {'k', 'e', 'y'};
    Rc4SetKey(state, key);
    TransformOptions o;
    o.files = files;
    return Rc4CryptFile(state, FileRef::Path(src), FileRef::Path(dst), o);
}

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

// Runs `body` in a child process as an unprivileged user when we are root
// (root ignores file modes), and returns its exit code.
template <class F>
int AsUnprivileged(F body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(99);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileSafety, FailureMidwayKeepsTheOldTargetAndLeavesNothing)
{
    TempDir dir;
    // Several chunks, so that reads and writes run on their own threads.
    test::WriteFile(dir / "plain", test::PatternBytes(3 * detail::kChunk + 5));
    test::WriteFile(dir / "target", kOld);
    struct Case {
        FailingFileLayer::Op op;
        int at;
        TransformResult expected;
    };
    const Case cases[] = {
        {FailingFileLayer::Op::Read, 1, TransformResult::SourceNotRead},
        {FailingFileLayer::Op::Read, 3, TransformResult::SourceNotRead},
        {FailingFileLayer::Op::Write, 1, TransformResult::TargetNotWritten},
        {FailingFileLayer::Op::Write, 2, TransformResult::TargetNotWritten},
        {FailingFileLayer::Op::Sync, 1, TransformResult::TargetNotWritten},
        {FailingFileLayer::Op::Link, 1, TransformResult::TargetNotWritten},
        {FailingFileLayer::Op::Rename, 1, TransformResult::TargetNotWritten},
    };
    for (const auto& c : cases) {
        FailingFileLayer files(c.op, c.at, c.op == FailingFileLayer::Op::Write ? ENOSPC : EIO);
        EXPECT_EQ(Rc4(dir / "plain", dir / "target", &files), c.expected) << int(c.op) << "@" << c.at;
        EXPECT_EQ(test::ReadFile(dir / "target"), kOld);
        EXPECT_EQ(dir.Entries().size(), 2u) << "a temporary file was left behind";
    }
}

TEST(FileSafety, FullDeviceIsAWriteFailureAndTheNodeStays)
{
    if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    TempDir dir;
    const std::string full = dir / "full";
    ASSERT_EQ(::mknod(full.c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
    test::WriteFile(dir / "plain", test::PatternBytes(5000));
    EXPECT_EQ(Rc4(dir / "plain", full), TransformResult::TargetNotWritten);
    EXPECT_TRUE(S_ISCHR(ModeOf(full)));
}

TEST(FileSafety, DevicesArWrittenDirectly)
{
    TempDir dir;
    test::WriteFile(dir / "plain", test::PatternBytes(5000));
    EXPECT_EQ(Rc4(dir / "plain", "/dev/null"), TransformResult::Done);
    EXPECT_TRUE(S_ISCHR(ModeOf("/dev/null")));
}

TEST(FileSafety, RightsOfAnExistingTargetAreKept)
{
    TempDir dir;
    test::WriteFile(dir / "plain", "secret");
    test::WriteFile(dir / "target", kOld);
    ASSERT_EQ(::chmod((dir / "target").c_str(), 0640), 0);
    ASSERT_EQ(Rc4(dir / "plain", dir / "target"), TransformResult::Done);
    EXPECT_EQ(ModeOf(dir / "target") & 07777, 0640u);
    EXPECT_EQ(test::ReadFile(dir / "target").size(), 6u);
}

TEST(FileSafety, SymbolicLinkTargetIsWrittenThrough)
{
    TempDir dir;
    ::mkdir((dir / "real").c_str(), 0700);
    test::WriteFile(dir / "plain", "secret");
    test::WriteFile(dir / "real/file", kOld);
    ASSERT_EQ(::symlink("real/file", (dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink("real/new", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(Rc4(dir / "plain", dir / "link"), TransformResult::Done);
    ASSERT_EQ(Rc4(dir / "plain", dir / "dangling"), TransformResult::Done);

    struct stat st {};
    ASSERT_EQ(::lstat((dir / "link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(test::ReadFile(dir / "real/file").size(), 6u);
    EXPECT_EQ(test::ReadFile(dir / "real/new"), test::ReadFile(dir / "real/file"));
}

TEST(FileSafety, ReadOnlyTargetAndUnwritableDirectoryAreRefused)
{
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    test::WriteFile(dir / "plain", "secret");
    ::chmod((dir / "plain").c_str(), 0644);
    test::WriteFile(dir / "target", kOld);
    ::chmod((dir / "target").c_str(), 0444);
    ::mkdir((dir / "locked").c_str(), 0555);

    EXPECT_EQ(AsUnprivileged([&] { return -int(Rc4(dir / "plain", dir / "target")); }), 3);
    EXPECT_EQ(AsUnprivileged([&] { return -int(Rc4(dir / "plain", dir / "locked/new")); }), 3);
    ::chmod((dir / "plain").c_str(), 0);
    EXPECT_EQ(AsUnprivileged([&] { return -int(Rc4(dir / "plain", dir / "other")); }), 2);
    EXPECT_EQ(test::ReadFile(dir / "target"), kOld);
}

TEST(FileSafety, TwoNamesOfOneFileAreTheSameFile)
{
    TempDir dir;
    test::WriteFile(dir / "file", "content");
    ASSERT_EQ(::link((dir / "file").c_str(), (dir / "hard").c_str()), 0);
    ASSERT_EQ(::symlink("file", (dir / "soft").c_str()), 0);
    char cwd[4096];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);

    for (const char* other : {"hard", "soft", "./file"}) {
        RunRequest r;
        r.source = FileRef::Path(dir / "file");
        r.target = FileRef::Path(other);
        r.keyText = "key";
        r.algorithm = Algorithm::RC4;
        const RunOutcome o = ExecuteRequest(r);
        EXPECT_EQ(o.refusal, Refusal::SameFile) << other;
        EXPECT_EQ(o.message, texts::kSameFile);
    }
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(test::ReadFile(dir / "file"), Bytes({'c', 'o', 'n', 't', 'e', 'n', 't'}));
}

TEST(FileSafety, ConcurrentRunsOnOneTargetLeaveOneWholeResult)
{
    TempDir dir;
    const Bytes a = test::PatternBytes(detail::kChunk + 3, 1), b = test::PatternBytes(detail::kChunk + 3, 2);
    test::WriteFile(dir / "a", a);
    test::WriteFile(dir / "b", b);
    std::vector<pid_t> children;
    for (int i = 0; i < 6; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(Rc4(i % 2 ? dir / "a" : dir / "b", dir / "target") == TransformResult::Done ? 0 : 1);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    TempDir expect;
    ASSERT_EQ(Rc4(dir / "a", expect / "a"), TransformResult::Done);
    ASSERT_EQ(Rc4(dir / "b", expect / "b"), TransformResult::Done);
    const Bytes result = test::ReadFile(dir / "target");
    EXPECT_TRUE(result == test::ReadFile(expect / "a") || result == test::ReadFile(expect / "b"));
    EXPECT_EQ(dir.Entries().size(), 3u);
}

}  // namespace
}  // namespace zarvelo
