// zarvelo-cli given hostile and odd input: cut containers, files that hold
// none, binary and huge keys, names that shells and parsers stumble over,
// FIFOs, and an endless source against a file size limit. Each ends with a
// clear message and its own exit code, or with the right result, and nothing
// is lost. (The command line's own tests hold the other rows: missing files,
// directories, rights, the same file, empty keys, CRLF key files.)

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <thread>

#include "core/files/chunk_pipeline.h"
#include "core/run/messages.h"
#include "core/run/run.h"
#include "tests/cli/cli_runner.h"
#include "tests/robust/robust_support.h"

namespace zarvelo::test {
namespace {

constexpr const char* kFailed = "Ausführung war NICHT erfolgreich!!!";
const std::string kOld = "alt";

void ExpectFailure(const CliResult& r, int code, const std::string& message)
{
    EXPECT_TRUE(r.exited) << "killed by signal " << r.code;
    EXPECT_EQ(r.code, code) << r.err;
    EXPECT_TRUE(r.err.starts_with(std::string(kFailed) + "\n")) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

void ExpectSuccess(const CliResult& r)
{
    EXPECT_TRUE(r.exited && r.code == 0) << r.code << " " << r.err;
    EXPECT_EQ(r.err, "");
}

CliResult Cli(std::vector<std::string> args, std::map<std::string, std::string> env = kKeyEnv)
{
    CliCall c;
    c.args = std::move(args);
    c.env = std::move(env);
    return RunCli(c);
}

// Runs the program in `dir`, so that it can be given names that are not
// paths: a leading '-' is seen only at the start of an argument.
CliCall InDirectory(const TempDir& dir, std::vector<std::string> args)
{
    CliCall c;
    c.program = "/bin/sh";
    c.args = {"-c", "cd \"$0\" && exec \"$@\"", dir.path(), kCliPath};
    c.args.insert(c.args.end(), args.begin(), args.end());
    c.env = kKeyEnv;
    return c;
}

// Every length of a container cut short or with bytes appended, from a
// file and from standard input. Fewer than 24 bytes hold no container; from
// 24 on there is no telling garbage from a container, and the result has
// the format's length.
TEST(HostileInput, EveryTruncationOfAContainer)
{
    TempDir dir;
    const Bytes plain = PatternBytes(21);
    WriteFile(dir / "plain", plain);
    ExpectSuccess(Cli({"encrypt", "-a", "idea", dir / "plain", dir / "box"}));
    Bytes box = ReadFile(dir / "box");
    ASSERT_EQ(box.size(), 40u);
    const Bytes tail = PatternBytes(7, 5);
    box.insert(box.end(), tail.begin(), tail.end());

    for (std::size_t length = 0; length <= box.size(); ++length) {
        const Bytes cut(box.begin(), box.begin() + std::ptrdiff_t(length));
        WriteFile(dir / "cut", cut);
        for (bool fromStdin : {false, true}) {
            SCOPED_TRACE(testing::Message() << length << " bytes" << (fromStdin ? " on standard input" : ""));
            WriteFile(dir / "target", kOld);
            CliCall call;
            call.args = {"decrypt", "--force", "-a", "idea", fromStdin ? "-" : dir / "cut", dir / "target"};
            call.env = kKeyEnv;
            if (fromStdin) call.input = Text(cut);
            const CliResult r = RunCli(call);
            if (length < 24) {
                ExpectFailure(r, 10, messages::kNotAContainer);
                EXPECT_EQ(Text(ReadFile(dir / "target")), kOld);
            } else {
                ExpectSuccess(r);
                const std::size_t k = length / 8 - 3;
                const Bytes out = ReadFile(dir / "target");
                EXPECT_GE(out.size(), 8 * k);
                EXPECT_LE(out.size(), 8 * k + 7);
                if (length >= 40) {
                    EXPECT_EQ(out, plain);
                }
            }
            EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"box", "cut", "plain", "target"}));
        }
    }
}

TEST(HostileInput, SourcesThatHoldNoContainer)
{
    struct Case {
        const char* name;
        std::string source;  // relative to the directory, or absolute
        int code;
    };
    const Case cases[] = {
        {"an empty file", "empty", 10},
        {"/dev/null", "/dev/null", 10},
        // Text is no container, but nothing tells it apart from one.
        {"a text of 100 bytes", "text", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "empty", "");
        WriteFile(dir / "text", std::string(100, 'x'));
        WriteFile(dir / "target", kOld);
        const std::string source = c.source.starts_with("/") ? c.source : dir / c.source;
        const CliResult r = Cli({"decrypt", "--force", "-a", "des", source, dir / "target"});
        if (c.code != 0) {
            ExpectFailure(r, c.code, messages::kNotAContainer);
            EXPECT_EQ(Text(ReadFile(dir / "target")), kOld);
        } else {
            ExpectSuccess(r);
            const std::size_t size = ReadFile(dir / "target").size();
            EXPECT_TRUE(size >= 72 && size <= 79) << size;  // 8 (100 / 8 - 3) + r
        }
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"empty", "target", "text"}));
    }
}

TEST(HostileInput, KeyFiles)
{
    // Every byte that can stand in a line of valid UTF-8, NUL and controls
    // included: all of it is the key, nothing ends it early.
    std::string controls;
    for (int b = 0; b < 0x80; ++b)
        if (b != '\n') controls += char(b);
    // A megabyte of key in UTF-8; Windows-1252 makes it shorter.
    std::string hugeUtf8, hugeKey;
    while (hugeUtf8.size() < (std::size_t{1} << 20)) {
        hugeUtf8 += "Schlüssel-€-";
        hugeKey += "Schl\xFCssel-\x80-";
    }
    struct Case {
        const char* name;
        std::string file;
        int code;              // 0: encrypts with `key`
        std::string expected;  // the message, or the key bytes
    };
    const Case cases[] = {
        {"an empty file", "", 4, messages::kEmptyKey},
        {"binary bytes", std::string("\x00\xFF\xFE\x80\x01\xC3\x28", 7) + "\n", 5, messages::kKeyNotWindows1252},
        {"controls and NUL", controls + "\n", 0, controls},
        {"a megabyte", hugeUtf8 + "\n", 0, hugeKey},
        {"a megabyte without a line end", hugeUtf8, 0, hugeKey},
        // The limit is 16 MiB of key, its line end not counted.
        {"16 MiB and CRLF", std::string(std::size_t{16} << 20, 'k') + "\r\n", 0, std::string(std::size_t{16} << 20, 'k')},
        {"16 MiB and one byte", std::string((std::size_t{16} << 20) + 1, 'k') + "\n", 4, "länger als 16 MiB"},
    };
    TempDir dir;
    const Bytes plain = PatternBytes(1000);
    WriteFile(dir / "plain", plain);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "key", c.file);
        WriteFile(dir / "target", kOld);
        // IDEA folds every byte of the key; RC4 takes them as they are.
        for (const char* algorithm : {"idea", "rc4"}) {
            const CliResult r = Cli({"encrypt", "--force", "-a", algorithm, "--key-file", dir / "key", dir / "plain", dir / "target"}, {});
            if (c.code != 0) {
                ExpectFailure(r, c.code, c.expected);
                EXPECT_EQ(Text(ReadFile(dir / "target")), kOld);
                continue;
            }
            ExpectSuccess(r);
            if (std::string(algorithm) == "rc4") {
                EXPECT_TRUE(ReadFile(dir / "target") == Rc4Of(c.expected, plain));
                continue;
            }
            EXPECT_EQ(Decrypted(Algorithm::IDEA, c.expected, dir / "target"), plain);
            std::string otherKey = c.expected;
            otherKey.back() ^= 1;  // the last byte counts too
            EXPECT_NE(Decrypted(Algorithm::IDEA, otherKey, dir / "target"), plain);
        }
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"key", "plain", "target"}));
    }
}

// A key file that never ends a line (/dev/zero here; a large binary file
// alike) is refused with a message, not read until memory runs out. The
// address space limit turns "runs out" into a quick failure.
TEST(HostileInput, EndlessKeyFileIsRefused)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot start under the address space limit this test sets";
#endif
    TempDir dir;
    WriteFile(dir / "plain", "klar");
    WriteFile(dir / "target", kOld);
    CliCall call;
    call.program = "/bin/sh";
    call.args = {"-c", "ulimit -v 1048576 && exec \"$0\" \"$@\"", kCliPath, "encrypt", "--force", "--key-file", "/dev/zero",
                 dir / "plain", dir / "target"};
    const CliResult r = RunCli(call);
    EXPECT_TRUE(r.exited) << "killed by signal " << r.code << ": " << r.err;
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_TRUE(r.err.starts_with(std::string(kFailed) + "\n")) << r.err;
    EXPECT_EQ(Text(ReadFile(dir / "target")), kOld);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"plain", "target"}));
}

TEST(HostileInput, OddNames)
{
    const std::string names[] = {
        "mit  Leerzeichen\tund Tab ",
        "Zeilen\numbruch\n",
        "\xFF\xFEkein UTF-8\x80",
        "-beginnt mit Strich",
        "--key-file",
        "-",  // standard input or output, unless written as a path
        "'$HOME' \"*\" `x` ;|&",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        TempDir dir;
        const Bytes plain = PatternBytes(500);
        WriteFile(dir / "plain", plain);
        const std::string arg = name == "-" ? "./-" : name;
        // "--" ends the options; after it every word is a name.
        ExpectSuccess(RunCli(InDirectory(dir, {"encrypt", "-a", "gost", "--", "plain", arg})));
        ExpectSuccess(RunCli(InDirectory(dir, {"decrypt", "-a", "gost", "--", arg, "back"})));
        EXPECT_TRUE(ReadFile(dir / "back") == plain);
        std::vector<std::string> expected = {"back", name, "plain"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.Entries(), expected);
    }

    // Without "--" a leading '-' is an option: refused, nothing touched.
    TempDir dir;
    WriteFile(dir / "plain", "klar");
    const CliResult r = RunCli(InDirectory(dir, {"encrypt", "plain", "-ziel"}));
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("Unbekannte Option"), std::string::npos) << r.err;
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"plain"}));
}

// A FIFO is a stream: read to its end as a source, over more than one
// chunk, written directly as a target and left a FIFO.
TEST(HostileInput, FifoAsSourceAndAsTarget)
{
    TempDir dir;
    const Bytes plain = PatternBytes(detail::kChunk + 3);
    WriteFile(dir / "plain", plain);

    {
        FifoFeeder writer(dir / "fifo", plain);
        ExpectSuccess(Cli({"encrypt", "-a", "loki91", dir / "fifo", dir / "box"}));
    }
    EXPECT_EQ(Decrypted(Algorithm::Loki91, kKeyText, dir / "box"), plain);
    {
        FifoFeeder writer(dir / "fifo", ReadFile(dir / "box"));
        ExpectSuccess(Cli({"decrypt", "-a", "loki91", dir / "fifo", dir / "back"}));
    }
    EXPECT_TRUE(ReadFile(dir / "back") == plain);

    Bytes received;
    std::thread reader([&] { received = ReadFile(dir / "fifo"); });
    ExpectSuccess(Cli({"decrypt", "-a", "loki91", dir / "box", dir / "fifo"}));
    reader.join();
    EXPECT_TRUE(received == plain);
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"back", "box", "fifo", "plain"}));
}

// An endless source against a file size limit of 1 MiB on the program
// (ulimit -f counts blocks of 512 bytes). The program ignores SIGXFSZ, so
// the write that crosses the limit fails with EFBIG and is reported as
// such, whether the caller ignored the signal or not (it used to kill the
// program with 153 and no word). The old target stays and nothing else is
// left, a named temporary file included.
TEST(HostileInput, EndlessSourceAgainstAFileSizeLimit)
{
    struct Case {
        const char* command;
        bool ignoredByCaller;
        bool named;
    };
    const Case cases[] = {{"encrypt", true, false}, {"decrypt", true, false}, {"encrypt", false, false},
                          {"decrypt", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << (c.ignoredByCaller ? ", SIGXFSZ ignored" : ", SIGXFSZ default")
                                        << (c.named ? ", named temporary file" : ""));
        TempDir dir;
        WriteFile(dir / "target", kOld);
        CliCall call;
        call.program = "/bin/sh";
        call.args = {"-c", std::string(c.ignoredByCaller ? "trap '' XFSZ; " : "") + "ulimit -f 2048 && exec \"$0\" \"$@\"",
                     kCliPath, c.command, "--force", "-a", "blowfish", "/dev/zero", dir / "target"};
        call.env = kKeyEnv;
        if (c.named) call.env["ZARVELO_NO_TMPFILE"] = "1";
        const CliResult r = RunCli(call);
        ExpectFailure(r, 9, std::string(messages::kTargetNotWritten) + " " + (dir / "target") + ": Die Datei ist zu groß");
        EXPECT_EQ(Text(ReadFile(dir / "target")), kOld);
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"target"}));
    }
}

}  // namespace
}  // namespace zarvelo::test
