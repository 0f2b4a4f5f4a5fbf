// zarvelo-cli stopped at points of its run: killed outright, or asked to
// stop by SIGINT or SIGTERM. Whatever the moment, the target is the old one
// or a complete new one, the exit code says which, and the directory holds
// nothing else.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/chunk_stream.h"
#include "core/run.h"
#include "core/texts.h"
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
};

TEST(Interruption, TargetIsOldOrCompleteAndNothingIsLeft)
{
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
    };
    // Eight chunks of the core's: the reader runs four ahead at most.
    const Bytes plain = PatternBytes(8 * detail::kChunk, 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.algorithm << (c.direction == Direction::Encrypt ? " encrypt" : " decrypt")
                                        << ", signal " << c.signal << ", " << Name(c.when)
                                        << (c.oldTarget ? ", old target" : ", new target"));
        // On a busy machine the child may run past a moment mid-read before
        // it is held or signalled; such an attempt is made again, with a
        // fresh directory.
        for (int attempt = 1;; ++attempt) {
            TempDir dir;
            WriteFile(dir / "plain", plain);
            std::string source = dir / "plain";
            if (c.direction == Direction::Decrypt) {
                RunRequest r;
                r.algorithm = c.core;
                r.keyText = kKeyText;
                r.source = FileRef::Path(dir / "plain");
                r.target = FileRef::Path(dir / "box");
                ASSERT_TRUE(ExecuteRequest(r).Succeeded());
                ::unlink((dir / "plain").c_str());
                source = dir / "box";
            }
            if (c.oldTarget) WriteFile(dir / "target", kOld);
            const auto before = SortedEntries(dir);

            CliCall call;
            call.args = {c.direction == Direction::Encrypt ? "encrypt" : "decrypt", "-a", c.algorithm, source, dir / "target"};
            call.env = kKeyEnv;
            CliProcess cli(call);
            const bool held = c.when != When::AtOnce && c.when != When::SourceClosed;
            const std::uint64_t size = std::filesystem::file_size(source);
            bool reached = c.when == When::AtOnce || WaitFor(c.when, cli.pid(), source, size);
            if (held) reached = reached && StoppedWhileReading(cli.pid(), source, size);
            cli.Signal(c.signal);
            if (held) ::kill(cli.pid(), SIGCONT);
            const CliResult r = cli.Wait();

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
                EXPECT_EQ(SortedEntries(dir), withTarget);
            } else {
                if (c.oldTarget) {
                    EXPECT_EQ(ReadFile(dir / "target"), kOld);
                }
                EXPECT_EQ(SortedEntries(dir), before);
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
                EXPECT_EQ(r.err, std::string(texts::kStatusCancelled) + "\n");
            }
            break;
        }
    }
}

}  // namespace
}  // namespace zarvelo::test
