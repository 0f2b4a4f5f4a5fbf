// No key in anything zarvelo-cli shows: a distinctive key through every way
// a run can end, and through the progress bar on a terminal, and none of
// its forms (as typed, in Windows-1252, its plain ASCII core) may appear on
// standard output or standard error.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/cli/cli_runner.h"
#include "tests/robust/robust_support.h"

namespace zarvelo::test {
namespace {

const std::string kSecret = "Zq7#Geheimnis-äöü€";
const std::string kForms[] = {kSecret, "Zq7#Geheimnis-\xE4\xF6\xFC\x80", "Geheimnis"};

void ExpectNoKey(const std::string& shown, const char* where)
{
    for (const auto& form : kForms)
        EXPECT_TRUE(shown.find(form) == std::string::npos) << "the key shows in " << where << ": " << shown;
}

TEST(Secrets, NoKeyInAnyMessage)
{
    struct Case {
        const char* name;
        int code;
        std::function<void(TempDir&, CliCall&)> setup;  // adjusts: encrypt -a idea plain target
        bool showsOutput = false;                        // standard output carries the result
    };
    auto keyFile = [](TempDir& d, CliCall& c, const std::string& text) {
        WriteFile(d / "key", text);
        c.env.clear();
        c.args.insert(c.args.begin() + 1, {"--key-file", d / "key"});
    };
    const Case cases[] = {
        {"success", 0, [](TempDir&, CliCall&) {}},
        {"success, key file", 0, [&](TempDir& d, CliCall& c) { keyFile(d, c, kSecret + "\r\n"); }},
        {"success to standard output", 0, [](TempDir&, CliCall& c) { c.args[4] = "-"; }, true},
        {"decryption of garbage", 0, [](TempDir& d, CliCall& c) { c.args = {"decrypt", d / "plain", d / "target"}; }},
        {"a stray word on the command line", 2, [](TempDir& d, CliCall& c) { c.args = {"encrypt", d / "plain", d / "target", kSecret}; }},
        {"same file", 3, [](TempDir& d, CliCall& c) { c.args[4] = d / "plain"; }},
        {"key file unreadable", 4, [](TempDir& d, CliCall& c) { c.env.clear(), c.args.insert(c.args.begin() + 1, {"--key-file", d / "none"}); }},
        {"key outside Windows-1252", 5, [](TempDir&, CliCall& c) { c.env["ZARVELO_KEY"] = kSecret + "→"; }},
        {"key file outside Windows-1252", 5, [&](TempDir& d, CliCall& c) { keyFile(d, c, kSecret + "\xFF\n"); }},
        {"missing source", 6, [](TempDir& d, CliCall& c) { c.args[3] = d / "none"; }},
        {"directory as target", 7, [](TempDir& d, CliCall& c) { c.args[4] = d.path(); }},
        {"unreadable source", 8,
         [](TempDir& d, CliCall& c) {
             c.stdinFd = ::open((d / "plain").c_str(), O_WRONLY | O_CLOEXEC);
             c.args[3] = "-";
         }},
        {"unwritable output", 9,
         [](TempDir&, CliCall& c) {
             c.stdoutFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
             c.args[4] = "-";
         }},
        {"no container", 10,
         [](TempDir& d, CliCall& c) {
             WriteFile(d / "short", "kurz");
             c.args = {"decrypt", d / "short", d / "target"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "plain", PatternBytes(5000));
        CliCall call;
        call.args = {"encrypt", "-a", "idea", dir / "plain", dir / "target"};
        call.env = {{"ZARVELO_KEY", kSecret}};
        c.setup(dir, call);
        const CliResult r = RunCli(call);
        if (call.stdinFd >= 0) ::close(call.stdinFd);
        if (call.stdoutFd >= 0) ::close(call.stdoutFd);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.code, c.code) << r.err;
        ExpectNoKey(r.err, "standard error");
        if (!c.showsOutput) ExpectNoKey(r.out, "standard output");
    }
}

// On a terminal: the progress bar of a run that takes seconds, and the
// message of the same run stopped with Ctrl+C.
TEST(Secrets, NoKeyInTheProgressOutput)
{
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "to the end");
        TempDir dir;
        // A source without end until the bar has shown, after the program's
        // quiet time.
        FifoFeeder writer(dir / "fifo", PatternBytes(std::size_t{1} << 20), FifoFeeder::kEndless,
                          std::chrono::milliseconds(50));
        PtyProcess pty({"encrypt", "-a", "blowfish", dir / "fifo", dir / "target"}, {{"ZARVELO_KEY", kSecret}});
        ASSERT_TRUE(pty.WaitFor(" MiB", 1, std::chrono::minutes(2))) << pty.transcript();
        if (stop) {
            pty.Type("\x03");  // the terminal's interrupt character
        } else {
            writer.Finish();
        }
        const CliResult r = pty.Wait();
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.code, stop ? 130 : 0) << r.out;
        ExpectNoKey(r.out, "the terminal");
    }
}

// The environment block is readable in /proc/PID/environ for as long as
// the process lives; ZARVELO_KEY has no business there once the program has
// started, also when a key file takes precedence over it.
TEST(Secrets, KeyLeavesTheEnvironmentOnceTaken)
{
    for (bool keyFile : {false, true}) {
        SCOPED_TRACE(keyFile ? "with --key-file" : "from the environment");
        TempDir dir;
        WriteFile(dir / "key", "aus der Datei\n");
        // The run goes on until the test has looked.
        FifoFeeder writer(dir / "fifo", PatternBytes(std::size_t{64} << 10), FifoFeeder::kEndless,
                          std::chrono::milliseconds(50));
        CliCall call;
        call.args = {"encrypt", "-a", "rc4", dir / "fifo", dir / "target"};
        if (keyFile) call.args.insert(call.args.begin() + 1, {"--key-file", dir / "key"});
        call.env = {{"ZARVELO_KEY", kSecret}};
        CliProcess cli(call);
        // The source is opened after the key was read.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!ReadOffset(cli.pid(), dir / "fifo") && Running(cli.pid()) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(ReadOffset(cli.pid(), dir / "fifo")) << "the run did not open its source";
        const std::string environment = Text(ReadFile("/proc/" + std::to_string(cli.pid()) + "/environ"));
        EXPECT_NE(environment.find("PATH="), std::string::npos) << "not the program's environment";
        ExpectNoKey(environment, "/proc/PID/environ");
        writer.Finish();
        const CliResult r = cli.Wait();
        EXPECT_TRUE(r.exited && r.code == 0) << r.code << " " << r.err;
    }
}

}  // namespace
}  // namespace zarvelo::test
