// zarvelo-cli stopped at points of its run: killed outright, or asked to
// stop by a signal. Whatever the moment, the target is the old one or a
// complete new one, the exit code says which, and the directory holds
// nothing else; where the file system has no unnamed temporary files, a
// SIGKILL may leave the named one.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "core/files/chunk_pipeline.h"
#include "core/run/messages.h"
#include "core/run/run.h"
#include "tests/cli/cli_runner.h"
#include "tests/robust/robust_support.h"

namespace zarvelo::test {
namespace {

const Bytes kOld = {'a', 'l', 't'};

// The moments to stop at, found from outside the child: how far it has read
// its source (its descriptor's offset in /proc), or that it has closed the
// source (all is written; the flush and the rename are under way). The
// instant between two calls of the file layer is too short to aim at from
// here; kill_point_test.cpp kills there from inside.
enum class When { AtOnce, Read25, Read50, Read75, SourceClosed };

const char* Name(When w)
{
    switch (w) {
    case When::AtOnce: return "at once";
    case When::Read25: return "a quarter read";
    case When::Read50: return "half read";
    case When::Read75: return "three quarters read";
    case When::SourceClosed: return "source closed";
    }
    return "?";
}

// Waits for the moment; false if the child ended before it came.
bool WaitFor(When when, pid_t pid, const std::string& source, std::uint64_t size)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool opened = false;
    while (Running(pid) && std::chrono::steady_clock::now() < deadline) {
        const auto offset = ReadOffset(pid, source);
        opened = opened || offset.has_value();
        const double read = offset ? double(*offset) / double(size) : 0;
        if ((when == When::Read25 && read >= 0.25) || (when == When::Read50 && read >= 0.5) ||
            (when == When::Read75 && read >= 0.75) || (when == When::SourceClosed && opened && !offset))
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

// Stops the child and tells whether it has yet to read the end of `source`:
// on a busy machine a moment seen mid-read may have passed by the time the
// signal goes out, and a stopped child cannot move on. The child stays
// waitable.
bool StoppedWhileReading(pid_t pid, const std::string& source, std::uint64_t size)
{
    if (::kill(pid, SIGSTOP) != 0) return false;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0) return false;
    const auto offset = ReadOffset(pid, source);
    return info.si_code == CLD_STOPPED && offset && *offset < size;
}

struct Case {
    Direction direction;
    const char* algorithm;
    Algorithm core;
    int signal;
    When when;
    bool oldTarget;
    bool named = false;  // a named temporary file, as on NFS or vfat
};

TEST(Interruption, TargetIsOldOrCompleteAndNothingIsLeft)
{
    if (!MayInspectKeyHolders()) GTEST_SKIP() << "watching the program's reads in /proc needs CAP_SYS_PTRACE (root)";
    const Case cases[] = {
        {Direction::Encrypt, "idea", Algorithm::IDEA, SIGKILL, When::AtOnce, true},
        {Direction::Encrypt, "rc4", Algorithm::RC4, SIGKILL, When::Read25, true},
        {Direction::Encrypt, "idea", Algorithm::IDEA, SIGKILL, When::Read50, true},
        {Direction::Encrypt, "rc4", Algorithm::RC4, SIGKILL, When::Read75, false},
        {Direction::Encrypt, "idea", Algorithm::IDEA, SIGKILL, When::SourceClosed, true},
        {Direction::Decrypt, "loki91", Algorithm::Loki91, SIGKILL, When::Read50, true},
        {Direction::Decrypt, "idea", Algorithm::IDEA, SIGKILL, When::SourceClosed, true},
        {Direction::Encrypt, "rc4", Algorithm::RC4, SIGINT, When::AtOnce, true},
        {Direction::Encrypt, "idea", Algorithm::IDEA, SIGINT, When::Read50, true},
        {Direction::Encrypt, "rc4", Algorithm::RC4, SIGINT, When::SourceClosed, true},
        {Direction::Decrypt, "gost", Algorithm::GOST, SIGTERM, When::Read25, true},
        {Direction::Decrypt, "idea", Algorithm::IDEA, SIGTERM, When::SourceClosed, false},
        {Direction::Encrypt, "idea", Algorithm::IDEA, SIGHUP, When::Read50, true},
        {Direction::Decrypt, "des", Algorithm::DES, SIGQUIT, When::Read25, false},
        {Direction::Encrypt, "rc4", Algorithm::RC4, SIGKILL, When::Read50, true, true},
        {Direction::Decrypt, "idea", Algorithm::IDEA, SIGKILL, When::SourceClosed, false, true},
        {Direction::Encrypt, "idea", Algorithm::IDEA, SIGINT, When::Read50, true, true},
        {Direction::Encrypt, "rc4", Algorithm::RC4, SIGTERM, When::SourceClosed, false, true},
        {Direction::Decrypt, "gost", Algorithm::GOST, SIGHUP, When::Read75, true, true},
        {Direction::Encrypt, "blowfish", Algorithm::Blowfish, SIGQUIT, When::AtOnce, true, true},
    };
    // Eight chunks of the core's: the reader runs four ahead at most.
    const Bytes plain = PatternBytes(8 * detail::kChunk, 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.algorithm << (c.direction == Direction::Encrypt ? " encrypt" : " decrypt")
                                        << ", signal " << c.signal << ", " << Name(c.when)
                                        << (c.oldTarget ? ", old target" : ", new target")
                                        << (c.named ? ", named temporary file" : ""));
        // On a busy machine the child may run past a moment mid-read before
        // it is held or signalled; such an attempt is made again, with a
        // fresh directory.
        for (int attempt = 1;; ++attempt) {
            TempDir dir;
            WriteFile(dir / "plain", plain);
            std::string source = dir / "plain";
            if (c.direction == Direction::Decrypt) {
                ASSERT_TRUE(RunAlgorithm(c.core, Direction::Encrypt, kKeyText, FileRef::Path(dir / "plain"),
                                         FileRef::Path(dir / "box"))
                                .Done());
                ::unlink((dir / "plain").c_str());
                source = dir / "box";
            }
            if (c.oldTarget) WriteFile(dir / "target", kOld);
            const auto before = dir.Entries();

            CliCall call;
            call.args = {c.direction == Direction::Encrypt ? "encrypt" : "decrypt", "--force", "-a", c.algorithm, source,
                         dir / "target"};
            call.env = kKeyEnv;
            if (c.named) call.env["ZARVELO_NO_TMPFILE"] = "1";
            CliProcess cli(call);
            const bool held = c.when != When::AtOnce && c.when != When::SourceClosed;
            const std::uint64_t size = std::filesystem::file_size(source);
            bool reached = c.when == When::AtOnce || WaitFor(c.when, cli.pid(), source, size);
            if (held) reached = reached && StoppedWhileReading(cli.pid(), source, size);
            cli.Signal(c.signal);
            if (held) ::kill(cli.pid(), SIGCONT);
            const CliResult r = cli.Wait();
            // What a SIGKILL cannot help leaving: the named temporary file.
            if (c.signal == SIGKILL && c.named) {
                for (const auto& name : dir.Entries())
                    if (name.starts_with(".zarvelo-") && name.ends_with(".tmp")) ::unlink((dir / name).c_str());
            }

            // Before the source has been read to its end nothing can be in place.
            const bool midRead = c.when != When::SourceClosed;
            const bool complete = Exists(dir / "target") && ReadFile(dir / "target") != kOld;
            // The child ran past the moment before the signal reached it (a
            // fault would show in every attempt).
            if (midRead && (!reached || complete) && attempt < 10) continue;
            if (midRead) {
                EXPECT_TRUE(reached) << "the run ended before the moment came";
            }
            if (complete) {
                EXPECT_FALSE(midRead) << "a result was in place before the source was read";
                const Bytes result = ReadFile(dir / "target");
                if (c.direction == Direction::Encrypt) {
                    EXPECT_EQ(Decrypted(c.core, kKeyText, dir / "target"), plain);
                } else {
                    EXPECT_TRUE(result == plain) << "the target is not the whole plaintext";
                }
                auto withTarget = before;
                if (!c.oldTarget) withTarget.push_back("target");
                std::sort(withTarget.begin(), withTarget.end());
                EXPECT_EQ(dir.Entries(), withTarget);
            } else {
                if (c.oldTarget) {
                    EXPECT_EQ(ReadFile(dir / "target"), kOld);
                }
                EXPECT_EQ(dir.Entries(), before);
            }

            if (c.signal == SIGKILL) {
                // Killed, unless it had finished just before.
                EXPECT_TRUE((!r.exited && r.code == SIGKILL) || (r.exited && r.code == 0 && complete)) << r.err;
            } else if (complete) {
                EXPECT_TRUE(r.exited && r.code == 0) << r.code << " " << r.err;
            } else if (c.when == When::AtOnce && !r.exited) {
                // The signal came before the program had set up its handlers.
                EXPECT_EQ(r.code, c.signal);
            } else {
                EXPECT_TRUE(r.exited);
                EXPECT_EQ(r.code, 128 + c.signal) << r.err;
                EXPECT_EQ(r.err, std::string(messages::kStatusCancelled) + "\n");
            }
            break;
        }
    }
}

}  // namespace
}  // namespace zarvelo::test

namespace zarvelo::test {
namespace {

// True when some thread of `pid` is inside the system call `number`: the
// moment a wait has begun.
bool InSystemCall(pid_t pid, long number)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "syscall");
        long current = -1;
        if (in >> current && current == number) return true;
    }
    return false;
}

// Writes `data` into a FIFO as its reader takes it, then keeps it open and
// sends nothing more: input that stalls.
class StallingWriter {
public:
    StallingWriter(std::string path, std::size_t bytes) : path_(std::move(path))
    {
        ::signal(SIGPIPE, SIG_IGN);
        thread_ = std::thread([this, bytes] {
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
            const std::string data(bytes, 'x');
            for (std::size_t done = 0; fd_ >= 0 && done < data.size();) {
                const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            done_ = true;
        });
    }
    ~StallingWriter()
    {
        // A writer still waiting in open() for a reader gets one, and one
        // blocked in write() with its reader gone gets EPIPE once ours is
        // closed again.
        while (!done_) {
            const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }

    // All is written; the reader has taken all but what the pipe holds.
    bool done() const { return done_; }

private:
    std::string path_;
    std::atomic<int> fd_{-1};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// One signal, as timeout, kill and systemctl stop send, ends every wait at
// once: on input that stalls, on output nobody reads, on a FIFO that waits
// for its other end; and a write that fails does not wait for the input.
TEST(Interruption, OneSignalEndsEveryWait)
{
    if (!MayInspectKeyHolders()) GTEST_SKIP() << "watching the program's system calls in /proc needs CAP_SYS_PTRACE (root)";
    enum class Setup { SourceFifoWithoutWriter, TargetFifoWithoutReader, KeyFifoWithoutWriter, StallingSource,
                       UnreadTarget, ReaderOfTargetGoes, StallingSourceFullTarget };
    struct Case {
        const char* name;
        Setup setup;
        long waitsIn;  // the system call to catch it in; -1: do not wait
        int signal;
        int code;
        bool named = false;
    };
    const Case cases[] = {
        {"a FIFO source without a writer", Setup::SourceFifoWithoutWriter, SYS_openat, SIGTERM, 143},
        {"a FIFO target without a reader", Setup::TargetFifoWithoutReader, SYS_openat, SIGINT, 130},
        {"a FIFO key file without a writer", Setup::KeyFifoWithoutWriter, SYS_openat, SIGHUP, 129},
        {"input that stalls", Setup::StallingSource, SYS_read, SIGINT, 130},
        {"input that stalls, named temporary file", Setup::StallingSource, SYS_read, SIGTERM, 143, true},
        {"output that nobody reads", Setup::UnreadTarget, SYS_write, SIGTERM, 143},
        {"the reader of the output goes away", Setup::ReaderOfTargetGoes, SYS_write, 0, 141},
        {"a write that fails while the input stalls", Setup::StallingSourceFullTarget, -1, 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
        WriteFile(dir / "plain", PatternBytes(8 << 20));
        WriteFile(dir / "target", "alt");
        const auto before = dir.Entries();

        CliCall call;
        call.env = kKeyEnv;
        if (c.named) call.env["ZARVELO_NO_TMPFILE"] = "1";
        std::optional<StallingWriter> writer;
        int held = -1;  // our end of the FIFO
        switch (c.setup) {
        case Setup::SourceFifoWithoutWriter: call.args = {"encrypt", "--force", dir / "fifo", dir / "target"}; break;
        case Setup::TargetFifoWithoutReader: call.args = {"encrypt", dir / "plain", dir / "fifo"}; break;
        case Setup::KeyFifoWithoutWriter:
            call.args = {"encrypt", "--force", "--key-file", dir / "fifo", dir / "plain", dir / "target"};
            break;
        case Setup::StallingSource:
            call.args = {"encrypt", "--force", "-a", "rc4", dir / "fifo", dir / "target"};
            writer.emplace(dir / "fifo", 6 << 20);
            break;
        case Setup::UnreadTarget:
        case Setup::ReaderOfTargetGoes:
            held = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            call.args = {"encrypt", "-a", "rc4", dir / "plain", dir / "fifo"};
            break;
        case Setup::StallingSourceFullTarget:
            call.args = {"decrypt", "-a", "idea", dir / "fifo", "/dev/full"};
            writer.emplace(dir / "fifo", 6 << 20);
            break;
        }
        CliProcess cli(call);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto waitUntil = [&](auto condition) {
            for (;;) {
                if (condition()) return true;
                if (!Running(cli.pid()) || std::chrono::steady_clock::now() > deadline) return condition();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        // A run that ends on its own (its write fails) may end before the
        // input is all read; only one that waits for a signal must stall first.
        if (writer && c.signal) {
            EXPECT_TRUE(waitUntil([&] { return writer->done(); })) << "the input was not read";
        }
        if (c.waitsIn >= 0) {
            EXPECT_TRUE(waitUntil([&] { return InSystemCall(cli.pid(), c.waitsIn); })) << "it never waited there";
        }
        if (c.setup == Setup::ReaderOfTargetGoes) {
            ::close(held);
            held = -1;
        }
        if (c.signal) cli.Signal(c.signal);
        const bool ended = waitUntil([&] { return !Running(cli.pid()); });
        if (!ended) cli.Signal(SIGKILL);
        const CliResult r = cli.Wait();
        if (held >= 0) ::close(held);

        EXPECT_TRUE(ended) << "still waiting 30 s later";
        EXPECT_TRUE(r.exited) << "killed by signal " << r.code;
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.code > 128) {
            EXPECT_EQ(r.err, std::string(messages::kStatusCancelled) + "\n");
        } else {
            EXPECT_NE(r.err.find("Konnte Zieldatei nicht schreiben! /dev/full: "), std::string::npos) << r.err;
        }
        EXPECT_EQ(dir.Entries(), before);
        EXPECT_EQ(Text(ReadFile(dir / "target")), "alt");
    }
}

// The same waits on a batch's or identify's worker threads, where the signal
// lands on another thread, and while -a auto reads the source's start.
TEST(Interruption, OneSignalEndsTheWaitsOfWorkerThreads)
{
#if defined(ZARVELO_TESTS_UNDER_EMULATOR)
    GTEST_SKIP() << "under qemu-user a worker thread's wait does not show in /proc as the program's own system call";
#endif
    struct Case {
        const char* name;
        std::function<std::vector<std::string>(TempDir&)> args;
        std::size_t stalls;  // bytes a StallingWriter sends into the FIFO; 0: no writer
        long waitsIn;
        int signal;
    };
    const Case cases[] = {
        {"batch, a FIFO planted as the target",
         [](TempDir& d) {
             std::filesystem::create_directory(d / "aus");
             EXPECT_EQ(::mkfifo((d / "aus/plain.idea").c_str(), 0600), 0);
             return std::vector<std::string>{"encrypt", "-q", "-a", "idea", "-t", d / "aus", d / "plain"};
         },
         0, SYS_openat, SIGINT},
        {"batch, a FIFO source without a writer",
         [](TempDir& d) { return std::vector<std::string>{"encrypt", "-q", "-a", "idea", "-t", d / "aus", d / "fifo"}; },
         0, SYS_openat, SIGTERM},
        {"batch, input that stalls",
         [](TempDir& d) { return std::vector<std::string>{"encrypt", "-q", "-a", "idea", "-t", d / "aus", d / "fifo"}; },
         1 << 20, SYS_read, SIGINT},
        {"identify, a FIFO without a writer",
         [](TempDir& d) { return std::vector<std::string>{"identify", d / "fifo"}; }, 0, SYS_openat, SIGINT},
        // The stalled file first: identify prints in the order given, and a
        // line for a file judged before the signal would be output after all.
        {"identify, input that stalls",
         [](TempDir& d) { return std::vector<std::string>{"identify", d / "fifo", d / "plain"}; }, 100, SYS_read,
         SIGTERM},
        {"decrypt -a auto, a FIFO without a writer",
         [](TempDir& d) { return std::vector<std::string>{"decrypt", "-q", "-a", "auto", d / "fifo", d / "ziel"}; }, 0,
         SYS_openat, SIGINT},
        {"decrypt -a auto, input that stalls",
         [](TempDir& d) { return std::vector<std::string>{"decrypt", "-q", "-a", "auto", d / "fifo", d / "ziel"}; },
         100, SYS_read, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
        WriteFile(dir / "plain", PatternBytes(1 << 16));
        CliCall call;
        call.env = kKeyEnv;
        call.args = c.args(dir);
        std::optional<StallingWriter> writer;
        if (c.stalls) writer.emplace(dir / "fifo", c.stalls);
        CliProcess cli(call);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto waitUntil = [&](auto condition) {
            for (;;) {
                if (condition()) return true;
                if (!Running(cli.pid()) || std::chrono::steady_clock::now() > deadline) return condition();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        if (writer) {
            EXPECT_TRUE(waitUntil([&] { return writer->done(); })) << "the input was not read";
        }
        EXPECT_TRUE(waitUntil([&] { return InSystemCall(cli.pid(), c.waitsIn); })) << "it never waited there";
        cli.Signal(c.signal);
        const bool ended = waitUntil([&] { return !Running(cli.pid()); });
        if (!ended) cli.Signal(SIGKILL);
        const CliResult r = cli.Wait();

        EXPECT_TRUE(ended) << "still waiting 30 s later";
        EXPECT_TRUE(r.exited) << "killed by signal " << r.code;
        EXPECT_EQ(r.code, 128 + c.signal) << r.err;
        EXPECT_TRUE(r.err.ends_with(std::string(messages::kStatusCancelled) + "\n")) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// A stopped batch takes back the output folders it made and left empty, and
// keeps those that hold a finished target.
TEST(Interruption, StoppedBatchRemovesTheEmptyFoldersItMade)
{
#if defined(ZARVELO_TESTS_UNDER_EMULATOR)
    GTEST_SKIP() << "under qemu-user a worker thread's wait does not show in /proc as the program's own system call";
#endif
    for (const bool withFinished : {false, true}) {
        SCOPED_TRACE(withFinished ? "a target finished" : "nothing finished");
        TempDir dir;
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
        WriteFile(dir / "plain", PatternBytes(1000));
        CliCall call;
        call.env = kKeyEnv;
        call.args = {"encrypt", "-q", "-a", "idea", "-t", dir / "aus/neu", dir / "fifo"};
        if (withFinished) call.args.push_back(dir / "plain");
        CliProcess cli(call);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto waitUntil = [&](auto condition) {
            for (;;) {
                if (condition()) return true;
                if (!Running(cli.pid()) || std::chrono::steady_clock::now() > deadline) return condition();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        EXPECT_TRUE(waitUntil([&] { return InSystemCall(cli.pid(), SYS_openat); })) << "it never waited there";
        if (withFinished) {
            EXPECT_TRUE(waitUntil([&] { return Exists(dir / "aus/neu/plain.idea"); }));
        }
        cli.Signal(SIGINT);
        const bool ended = waitUntil([&] { return !Running(cli.pid()); });
        if (!ended) cli.Signal(SIGKILL);
        const CliResult r = cli.Wait();
        EXPECT_EQ(r.code, 130) << r.err;
        if (withFinished) {
            EXPECT_EQ(std::vector<std::string>{"plain.idea"}, [&] {
                std::vector<std::string> names;
                for (const auto& e : std::filesystem::directory_iterator(dir / "aus/neu"))
                    names.push_back(e.path().filename().string());
                return names;
            }());
        } else {
            EXPECT_FALSE(Exists(dir / "aus"));
        }
    }
}

// A second signal ends a batch at once, and its handler removes the named
// temporary file of every file being written then, one per core: its
// registry once had 8 entries, and left the others' partial files. Both
// signals are made pending while the batch is stopped, so that the second
// comes right behind the first, before the files' own clean-up.
TEST(Interruption, SecondSignalInABatchLeavesNoTemporaryFile)
{
    constexpr int kFiles = 12;
    cpu_set_t cpus;
    ASSERT_EQ(::sched_getaffinity(0, sizeof cpus, &cpus), 0);
    const int writing = std::min(kFiles, CPU_COUNT(&cpus));
    TempDir dir;
    std::vector<std::unique_ptr<FifoFeeder>> feeders;
    CliCall call;
    call.args = {"encrypt", "-q", "-a", "idea", "-t", dir / "aus"};
    for (int i = 0; i < kFiles; ++i) {
        const std::string fifo = dir / ("rohr" + std::to_string(i));
        feeders.push_back(std::make_unique<FifoFeeder>(fifo, PatternBytes(1 << 16), FifoFeeder::kEndless));
        call.args.push_back(fifo);
    }
    call.env = kKeyEnv;
    call.env["ZARVELO_NO_TMPFILE"] = "1";
    CliProcess cli(call);
    auto temporaries = [&] {
        std::size_t n = 0;
        std::error_code error;
        for (const auto& e : std::filesystem::directory_iterator(dir / "aus", error))
            n += e.path().filename().string().starts_with(".zarvelo-");
        return n;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (temporaries() < std::size_t(writing) && Running(cli.pid()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(temporaries(), std::size_t(writing)) << "not every core writes a file";

    ASSERT_EQ(::kill(cli.pid(), SIGSTOP), 0);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, id_t(cli.pid()), &info, WSTOPPED | WNOWAIT), 0);
    cli.Signal(SIGINT);
    cli.Signal(SIGTERM);
    ::kill(cli.pid(), SIGCONT);
    const CliResult r = cli.Wait();
    feeders.clear();

    // Killed by the second signal, or done with the clean-up after the first.
    EXPECT_TRUE(!r.exited || r.code == 130 || r.code == 143) << r.code << " " << r.err;
    EXPECT_EQ(temporaries(), 0u) << "partial files are left";
}

}  // namespace
}  // namespace zarvelo::test
