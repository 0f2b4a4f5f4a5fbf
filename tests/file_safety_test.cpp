// What the file layer promises around the transforms: nothing lost, nothing
// left behind, the target's kind and rights respected.

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>
#include <optional>
#include <vector>

#include "core/files/chunk_pipeline.h"
#include "core/files/file_layer.h"
#include "core/files/posix_file_layer.h"
#include "core/run/messages.h"
#include "core/container/rc4_file.h"
#include "core/run/run.h"
#include "tests/failing_file_layer.h"
#include "tests/test_support.h"

namespace zarvelo {
namespace {

using test::Bytes;
using test::FailingFileLayer;
using test::TempDir;

const Bytes kOld = {'o', 'l', 'd'};

TransformResult Rc4(const std::string& src, const std::string& dst, FileLayer* files = nullptr, int* error = nullptr)
{
    Rc4State state;
    const std::uint8_t key[] = {'k', 'e', 'y'};
    Rc4SetKey(state, key);
    TransformOptions o;
    o.files = files;
    const TransformOutcome outcome = Rc4CryptFile(state, FileRef::Path(src), FileRef::Path(dst), o);
    if (error) *error = outcome.error;
    return outcome.result;
}

Bytes Rc4Of(Bytes data) { return test::Rc4Of("key", std::move(data)); }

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
        RunKey key(TypedKey("key"));
        RunRequest r;
        r.source = FileRef::Path(dir / "file");
        r.target = FileRef::Path(other);
        r.key = &key;
        r.algorithm = Algorithm::RC4;
        r.policy.replace = true;
        const RunOutcome o = ExecuteRun(r);
        EXPECT_EQ(o.refusal, Refusal::SameFile) << other;
        EXPECT_EQ(o.message, messages::kSameFile);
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

// Sources and targets off the common path, each once through the system's
// unnamed temporary files and once through named ones.
TEST(FileSafety, OddSourcesAndTargets)
{
    struct Case {
        const char* name;
        // Prepares the directory; returns source and target, or false to skip.
        std::function<bool(TempDir&, std::string& source, std::string& target)> setup;
        // Checks the outcome; `result` is the run's.
        std::function<void(TempDir&, const std::string& target, TransformResult result)> check;
    };
    // A new target of a source with the rights `source` gets `expected`,
    // the umask of 022 applied.
    auto newTargetOf = [](const char* name, mode_t source, mode_t expected) {
        return Case{name,
                    [source](TempDir& d, std::string& s, std::string& t) {
                        s = d / "plain", t = d / "target";
                        return ::chmod(s.c_str(), source) == 0;
                    },
                    [expected](TempDir&, const std::string& t, TransformResult r) {
                        EXPECT_EQ(r, TransformResult::Done);
                        EXPECT_EQ(ModeOf(t) & 07777, expected);
                    }};
    };
    const Bytes plain = test::PatternBytes(5000);
    Bytes procVersion;
    const Case cases[] = {
        // Files in /proc report a size of 0 and hold more.
        {"a source in /proc",
         [&](TempDir& d, std::string& s, std::string& t) {
             procVersion = test::ReadFile("/proc/version");
             s = "/proc/version", t = d / "target";
             return !procVersion.empty();
         },
         [&](TempDir&, const std::string& t, TransformResult r) {
             EXPECT_EQ(r, TransformResult::Done);
             EXPECT_EQ(test::ReadFile(t), Rc4Of(procVersion));
         }},
        // A name of 244 bytes: the temporary name must stay under 255.
        {"an existing target with a long name",
         [&](TempDir& d, std::string& s, std::string& t) {
             std::string name;
             for (int i = 0; i < 120; ++i) name += "\xC3\xA4";
             s = d / "plain", t = d / (name + ".pdf");
             test::WriteFile(t, kOld);
             return true;
         },
         [&](TempDir&, const std::string& t, TransformResult r) {
             EXPECT_EQ(r, TransformResult::Done);
             EXPECT_EQ(test::ReadFile(t), Rc4Of(plain));
         }},
        // Not more open than the source: 0600 stays 0600 under a umask of 022.
        newTargetOf("a new target of a private source", 0600, 0600),
        newTargetOf("a new target of a group-readable source", 0664, 0644),
        // Extended attributes (ACLs are some) of a replaced target stay.
        {"an existing target with an extended attribute",
         [&](TempDir& d, std::string& s, std::string& t) {
             s = d / "plain", t = d / "target";
             test::WriteFile(t, kOld);
             return ::setxattr(t.c_str(), "user.zarvelo", "wert", 4, 0) == 0;
         },
         [&](TempDir&, const std::string& t, TransformResult r) {
             EXPECT_EQ(r, TransformResult::Done);
             char value[8] = {};
             EXPECT_EQ(::getxattr(t.c_str(), "user.zarvelo", value, sizeof value), 4);
             EXPECT_EQ(std::string(value), "wert");
         }},
    };
    for (bool named : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (named ? ", named temporary file" : ""));
            TempDir dir;
            test::WriteFile(dir / "plain", plain);
            std::string source, target;
            if (!c.setup(dir, source, target)) {
                std::cout << "[ SKIPPED  ] " << c.name << ": not possible here\n";
                continue;
            }
            const mode_t mask = ::umask(022);
            FileLayerFilter files;
            files.unnamedTemporaries = !named;
            const auto before = dir.Entries().size() + (test::Exists(target) ? 0 : 1);
            const TransformResult r = Rc4(source, target, &files);
            ::umask(mask);
            c.check(dir, target, r);
            EXPECT_EQ(dir.Entries().size(), before) << "a temporary file was left behind";
        }
    }
}

// The system as a process sees it where /proc is not mounted (containers,
// chroots): the /proc name of a descriptor leads nowhere, and, unless
// `descriptorLinks`, the process lacks the privilege to link a descriptor.
// Both fail as the kernel fails them there, with ENOENT. Notes which ways
// were linked and whether a named temporary file stood beside the target
// when the first byte was written.
class WithoutProcFileLayer final : public PosixFileLayer {
public:
    WithoutProcFileLayer(bool descriptorLinks, std::string dir)
        : descriptorLinks_(descriptorLinks), dir_(std::move(dir))
    {
    }

    ssize_t Write(int fd, const void* buffer, std::size_t size) override
    {
        if (!namedAtFirstWrite) {
            namedAtFirstWrite = false;
            for (const auto& e : std::filesystem::directory_iterator(dir_))
                if (e.path().filename().string().starts_with(".zarvelo-")) namedAtFirstWrite = true;
        }
        return PosixFileLayer::Write(fd, buffer, size);
    }

    std::vector<LinkWay> linked;
    std::optional<bool> namedAtFirstWrite;

protected:
    int LinkVia(int fd, const std::string& to, LinkWay way) override
    {
        linked.push_back(way);
        if (!Works(way)) {
            errno = ENOENT;
            return -1;
        }
        return PosixFileLayer::LinkVia(fd, to, way);
    }
    bool CanLinkVia(int fd, const std::string& dir, LinkWay way) override
    {
        return Works(way) && PosixFileLayer::CanLinkVia(fd, dir, way);
    }

private:
    bool Works(LinkWay way) const { return way == LinkWay::Descriptor && descriptorLinks_; }

    bool descriptorLinks_;
    std::string dir_;
};

// Without /proc every run wrote its whole target and then failed to name it.
// Now the way is chosen before the first write: the descriptor where the
// process may link it, else a named temporary file from the start.
TEST(FileSafety, WithoutProcTheTargetIsNamedAnotherWay)
{
    using LinkWay = PosixFileLayer::LinkWay;
    const Bytes plain = test::PatternBytes(3 * detail::kChunk + 5);
    for (bool descriptorLinks : {true, false}) {
        for (bool exists : {false, true}) {
            SCOPED_TRACE(testing::Message() << (descriptorLinks ? "descriptor links" : "no way to link")
                                            << (exists ? ", existing target" : ", new target"));
            TempDir dir;
            test::WriteFile(dir / "plain", plain);
            if (exists) test::WriteFile(dir / "target", kOld);
            WithoutProcFileLayer files(descriptorLinks, dir.path());
            ASSERT_EQ(Rc4(dir / "plain", dir / "target", &files), TransformResult::Done);
            EXPECT_EQ(test::ReadFile(dir / "target"), Rc4Of(plain));
            EXPECT_EQ(dir.Entries().size(), 2u) << "a temporary file was left behind";
            EXPECT_EQ(files.namedAtFirstWrite, !descriptorLinks);
            EXPECT_EQ(files.linked, descriptorLinks ? std::vector{LinkWay::Descriptor} : std::vector<LinkWay>{});
        }
    }
}

// The probe that chooses the way says yes exactly when the link works, for
// root and for a user without privileges, and makes no name while it asks.
TEST(FileSafety, LinkProbeAgreesWithTheLink)
{
    // The layer's two ways one by one.
    struct Ways : PosixFileLayer {
        using PosixFileLayer::CanLinkVia;
        using PosixFileLayer::LinkVia;
    };
    using LinkWay = PosixFileLayer::LinkWay;
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    for (bool unprivileged : {false, true}) {
        for (LinkWay way : {LinkWay::ProcName, LinkWay::Descriptor}) {
            SCOPED_TRACE(testing::Message() << "way " << int(way) << (unprivileged ? ", unprivileged" : ""));
            auto probe = [&] {
                Ways files;
                const int fd = ::open(dir.path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
                if (fd < 0) return 90;
                const bool can = files.CanLinkVia(fd, dir.path(), way);
                const bool nothingMade = dir.Entries().empty();
                const bool linked = files.LinkVia(fd, dir / "named", way) == 0;
                ::close(fd);
                ::unlink((dir / "named").c_str());
                return nothingMade ? (can ? 1 : 0) + (linked ? 2 : 0) : 91;
            };
            const int got = unprivileged ? AsUnprivileged(probe) : probe();
            EXPECT_TRUE(got == 0 || got == 3) << "probe and link disagree, or the probe made a name: " << got;
            if (way == LinkWay::ProcName && test::Exists("/proc/self/fd")) {
                EXPECT_EQ(got, 3) << "any process may link its /proc name";
            }
        }
    }
}

// The real thing, where this machine lets a process unmount /proc for
// itself alone: the run still succeeds and leaves nothing.
TEST(FileSafety, RunSucceedsWhereProcIsNotMounted)
{
    TempDir dir;
    const Bytes plain = test::PatternBytes(5000);
    test::WriteFile(dir / "plain", plain);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::umount2("/proc", MNT_DETACH) != 0)
            ::_exit(77);
        if (test::Exists("/proc/self/fd")) ::_exit(78);
        ::_exit(Rc4(dir / "plain", dir / "target") == TransformResult::Done ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "this process may not unmount /proc for itself";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(test::ReadFile(dir / "target"), Rc4Of(plain));
    EXPECT_EQ(dir.Entries().size(), 2u) << "a temporary file was left behind";
}

// Where the kernel gives no random bits (a sandbox without getrandom or
// /dev), names of temporary files came from an unseeded rand(): the same in
// every process. The fallback differs between threads at one instant and
// between processes, in the part of it that a name keeps.
TEST(FileSafety, FallbackNameBitsDifferAcrossThreadsAndProcesses)
{
    constexpr std::uint64_t kNames = 3656158440062976u;  // 36^10: ten letters or digits
    std::vector<std::uint64_t> all;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            std::vector<std::uint64_t> mine;
            for (int i = 0; i < 2000; ++i) mine.push_back(detail::MixedNameBits() % kNames);
            std::lock_guard lock(mutex);
            all.insert(all.end(), mine.begin(), mine.end());
        });
    }
    for (std::thread& t : threads) t.join();
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    std::vector<pid_t> children;
    for (int c = 0; c < 8; ++c) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::uint64_t mine[16];
            for (std::uint64_t& bits : mine) bits = detail::MixedNameBits() % kNames;
            ::_exit(::write(ends[1], mine, sizeof mine) == ssize_t(sizeof mine) ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(ends[1]);
    for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
    std::uint64_t bits;
    while (::read(ends[0], &bits, sizeof bits) == ssize_t(sizeof bits)) all.push_back(bits);
    ::close(ends[0]);
    ASSERT_EQ(all.size(), 4u * 2000 + 8 * 16);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "two names alike";
}

// A pipe behind a name whose link only the kernel can follow.
TEST(FileSafety, PipeBehindAProcLinkIsWrittenDirectly)
{
    TempDir dir;
    const Bytes plain = test::PatternBytes(5000);
    test::WriteFile(dir / "plain", plain);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    EXPECT_EQ(Rc4(dir / "plain", "/proc/self/fd/" + std::to_string(ends[1])), TransformResult::Done);
    ::close(ends[1]);
    Bytes got(plain.size() + 1);
    std::size_t n = 0;
    for (ssize_t r; (r = ::read(ends[0], got.data() + n, got.size() - n)) > 0;) n += std::size_t(r);
    ::close(ends[0]);
    got.resize(n);
    EXPECT_EQ(got, Rc4Of(plain));
}

// A directory the user may not write, or a sticky one where the target is
// someone else's: the original wrote such a target in place; we write the
// whole result elsewhere first and copy it over, with nothing left behind.
// Where even that is not allowed, the reason is the lack of permission.
TEST(FileSafety, LockedOrStickyDirectoryGetsTheWholeResultOverTheTarget)
{
    if (::geteuid() != 0) GTEST_SKIP() << "a target of someone else's needs root to set up";
    struct Case {
        const char* name;
        mode_t dirMode;
        mode_t targetMode;
        TransformResult expected;
    };
    const Case cases[] = {
        {"locked directory, writable target", 0555, 0666, TransformResult::Done},
        {"sticky directory, writable target of root's", 01777, 0666, TransformResult::Done},
        {"locked directory, read-only target", 0555, 0644, TransformResult::TargetNotOpened},
    };
    const Bytes plain = test::PatternBytes(3 * detail::kChunk + 5);
    for (bool named : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (named ? ", named temporary file" : ""));
            TempDir dir;
            ::chmod(dir.path().c_str(), 0755);
            test::WriteFile(dir / "plain", plain);
            ::chmod((dir / "plain").c_str(), 0644);
            ASSERT_EQ(::mkdir((dir / "d").c_str(), 0755), 0);
            test::WriteFile(dir / "d/target", test::PatternBytes(4 * detail::kChunk, 9));
            ::chmod((dir / "d/target").c_str(), c.targetMode);
            ::chmod((dir / "d").c_str(), c.dirMode);

            const int got = AsUnprivileged([&] {
                FileLayerFilter files;
                files.unnamedTemporaries = !named;
                int error = 0;
                const TransformResult r = Rc4(dir / "plain", dir / "d/target", &files, &error);
                if (r == TransformResult::Done) return 0;
                return error == EACCES ? -int(r) : 100;
            });
            EXPECT_EQ(got, c.expected == TransformResult::Done ? 0 : -int(c.expected));
            if (c.expected == TransformResult::Done) {
                EXPECT_TRUE(test::ReadFile(dir / "d/target") == Rc4Of(plain)) << "not cut to the new length";
            } else {
                EXPECT_TRUE(test::ReadFile(dir / "d/target") == test::PatternBytes(4 * detail::kChunk, 9));
            }
            std::size_t entries = 0;
            for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir / "d")) ++entries;
            EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
            ::chmod((dir / "d").c_str(), 0755);
        }
    }
}

}  // namespace
}  // namespace zarvelo
