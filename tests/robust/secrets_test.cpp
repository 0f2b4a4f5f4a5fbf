// No key in anything zarvelo-cli shows: a distinctive key through every way
// a run can end, and through the progress bar on a terminal, and none of
// its forms (as typed, in Windows-1252, its plain ASCII core) may appear on
// standard output or standard error.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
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
        ASSERT_TRUE(writer.WaitOpened()) << "the run did not open its source";
        // Holding the key, the program is not dumpable, and its environment
        // is closed to others of the user: nothing to read there either.
        const std::string path = "/proc/" + std::to_string(cli.pid()) + "/environ";
        if (MayInspectKeyHolders()) {
            const std::string environment = Text(ReadFile(path));
            EXPECT_NE(environment.find("PATH="), std::string::npos) << "not the program's environment";
            ExpectNoKey(environment, "/proc/PID/environ");
        } else {
            EXPECT_NE(::access(path.c_str(), R_OK), 0) << "others of the user may read the environment";
        }
        writer.Finish();
        const CliResult r = cli.Wait();
        EXPECT_TRUE(r.exited && r.code == 0) << r.code << " " << r.err;
    }
}

// zarvelo-cli under a shell that allows core files, in `dir`, which the
// core file goes to where the kernel names it "core" (its default).
CliCall WithCoreFiles(const TempDir& dir, std::vector<std::string> program)
{
    CliCall call;
    call.program = "/bin/sh";
    call.args = {"-c", "ulimit -c unlimited && cd \"$1\" && shift && exec \"$@\"", "sh", dir.path()};
    call.args.insert(call.args.end(), program.begin(), program.end());
    return call;
}

std::vector<std::string> CoreFiles(TempDir& dir)
{
    std::vector<std::string> cores;
    for (const auto& name : dir.Entries())
        if (name.starts_with("core")) cores.push_back(name);
    return cores;
}

// A crash, or a second Ctrl+\ (SIGQUIT's default action dumps core), while
// the key was held wrote a core file with the key in it. While a key is
// held the process is not dumpable: killed, it leaves no core file.
TEST(Secrets, NoCoreDumpWhileTheKeyIsHeld)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer takes the crash itself and writes no core file";
#endif
    // Whether this machine writes core files where the process runs at all:
    // a program of no secrets, killed the same way.
    {
        TempDir dir;
        CliProcess control(WithCoreFiles(dir, {"/bin/sleep", "60"}));
        while (!Running(control.pid()) || Text(ReadFile("/proc/" + std::to_string(control.pid()) + "/comm")) != "sleep\n")
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        control.Signal(SIGSEGV);
        const CliResult r = control.Wait();
        if (!r.coreDumped || CoreFiles(dir).empty())
            GTEST_SKIP() << "this machine writes no core file beside the process (see /proc/sys/kernel/core_pattern)";
    }
    struct Case {
        const char* name;
        bool keyFile;
        int signal;
        bool twice;  // the first asks the run to stop, the second takes the default action
    };
    const Case cases[] = {
        {"a crash, key from a file", true, SIGSEGV, false},
        {"a crash, key from the environment", false, SIGSEGV, false},
        {"abort()", true, SIGABRT, false},
        {"a second Ctrl+\\", false, SIGQUIT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "key", kSecret + "\n");
        FifoFeeder writer(dir / "fifo", PatternBytes(std::size_t{64} << 10), 1, std::chrono::minutes(10));
        std::vector<std::string> cli = {kCliPath, "encrypt", "-a", "idea", dir / "fifo", dir / "target"};
        if (c.keyFile) cli.insert(cli.begin() + 2, {"--key-file", dir / "key"});
        CliCall call = WithCoreFiles(dir, cli);
        if (!c.keyFile) call.env = {{"ZARVELO_KEY", kSecret}};
        CliProcess process(call);
        // The source is opened after the key was read.
        ASSERT_TRUE(writer.WaitOpened()) << "the run did not open its source";
        process.Signal(c.signal);
        if (c.twice) {
            // Taken by the handler, unless the program ended already.
            while (Running(process.pid())) {
                std::ifstream status("/proc/" + std::to_string(process.pid()) + "/status");
                std::string line;
                bool pending = false;
                while (std::getline(status, line))
                    if (line.starts_with("ShdPnd:")) pending = std::stoull(line.substr(7), nullptr, 16) != 0;
                if (!pending) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            process.Signal(c.signal);
        }
        const CliResult r = process.Wait();
        const bool stoppedByTheFirst = c.twice && r.exited && r.code == 128 + c.signal;
        EXPECT_TRUE(stoppedByTheFirst || (!r.exited && r.code == c.signal)) << r.exited << " " << r.code << " " << r.err;
        EXPECT_FALSE(r.coreDumped) << "the kernel dumped core";
        for (const auto& core : CoreFiles(dir)) {
            ADD_FAILURE() << "a core file: " << core;
            const std::string dumped = Text(ReadFile(dir / core));
            ExpectNoKey(dumped, "the core file");
        }
        writer.Finish();
    }
}

// While the run holds the key, its memory is locked against swap (the
// kernel counts it in VmLck) and, where the test may look, left out of core
// dumps ("dd" in smaps; a process that is not dumpable shows its smaps to
// root alone).
TEST(Secrets, KeyMemoryIsLockedAndLeftOutOfDumps)
{
#if defined(ZARVELO_TESTS_UNDER_EMULATOR)
    GTEST_SKIP() << "under an emulator /proc shows the emulator's mappings, and madvise() is not passed on";
#endif
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kLocking = false;  // AddressSanitizer makes mlock() a no-op
#else
    constexpr bool kLocking = true;
#endif
    for (bool keyFile : {false, true}) {
        SCOPED_TRACE(keyFile ? "key from a file" : "key from the environment");
        TempDir dir;
        WriteFile(dir / "key", kSecret + "\n");
        FifoFeeder writer(dir / "fifo", PatternBytes(std::size_t{64} << 10), 1, std::chrono::minutes(10));
        CliCall call;
        call.args = {"encrypt", "-a", "blowfish", dir / "fifo", dir / "target"};
        if (keyFile) call.args.insert(call.args.begin() + 1, {"--key-file", dir / "key"});
        else call.env = {{"ZARVELO_KEY", kSecret}};
        CliProcess cli(call);
        ASSERT_TRUE(writer.WaitOpened()) << "the run did not open its source";
        const std::string proc = "/proc/" + std::to_string(cli.pid());
        std::ifstream status(proc + "/status");
        long locked = -1;
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmLck:")) locked = std::stol(line.substr(6));
        if (kLocking) {
            EXPECT_GT(locked, 0) << "no memory locked (kB)";
        }
        if (MayInspectKeyHolders()) {
            std::ifstream smaps(proc + "/smaps");
            int dontDump = 0;
            for (std::string line; std::getline(smaps, line);)
                if (line.starts_with("VmFlags:") && line.find(" dd") != std::string::npos &&
                    (!kLocking || line.find(" lo") != std::string::npos))
                    ++dontDump;
            EXPECT_GT(dontDump, 0) << "no mapping left out of core dumps (and locked)";
        }
        writer.Finish();
        const CliResult r = cli.Wait();
        EXPECT_TRUE(r.exited && r.code == 0) << r.code << " " << r.err;
    }
}

}  // namespace
}  // namespace zarvelo::test
