// zarvelo-cli end to end: the real program, its exit codes, its files.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "cli/commands.h"
#include "core/run/exit_codes.h"
#include "core/files/chunk_pipeline.h"
#include "core/run/messages.h"
#include "tests/cli/cli_runner.h"
#include "tests/fifo_feeder.h"
#include "tests/test_support.h"

namespace zarvelo::test {

namespace {

const std::map<std::string, std::string> kKeyEnv = {{"ZARVELO_KEY", "geheim"}};
constexpr const char* kFailed = "Ausführung war NICHT erfolgreich!!!";

int OpenOrDie(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    return fd;
}

// Waits until the process has taken `signal`: it is no longer pending for
// the process, so its handler has run or runs now. False after a minute.
bool WaitSignalTaken(pid_t pid, int signal)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    const std::uint64_t bit = std::uint64_t{1} << (signal - 1);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("ShdPnd:") && (std::stoull(line.substr(7), nullptr, 16) & bit) == 0) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

CliResult Cli(std::vector<std::string> args, std::map<std::string, std::string> env = kKeyEnv, std::string input = {})
{
    CliCall call;
    call.args = std::move(args);
    call.env = std::move(env);
    call.input = std::move(input);
    return RunCli(call);
}

void ExpectSilentSuccess(const CliResult& r)
{
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// --- round trips ---------------------------------------------------------

TEST(CliRoundTrip, EveryAlgorithmThroughFilesAndStreams)
{
    // Mixed case on purpose: the names are taken in any case.
    const char* algorithms[] = {"Blowfish", "DES", "gost", "IDEA", "Loki91", "rc4"};
    // Empty, short, a whole block, and more than the core's chunk.
    const std::size_t sizes[] = {0, 5, 8, detail::kChunk + 3};
    TempDir dir;
    for (const char* algorithm : algorithms) {
        for (const std::size_t size : sizes) {
            SCOPED_TRACE(std::string(algorithm) + ", " + std::to_string(size) + " bytes");
            const Bytes plain = PatternBytes(size, static_cast<std::uint32_t>(size) + 7);
            WriteFile(dir / "klar", plain);
            const bool isRc4 = std::string(algorithm) == "rc4";

            // File to file, back from standard input to standard output.
            CliResult r = Cli({"encrypt", "--force", "-a", algorithm, dir / "klar", dir / "geheim"});
            ExpectSilentSuccess(r);
            EXPECT_EQ(r.out, "");
            const Bytes sealed = ReadFile(dir / "geheim");
            if (isRc4) {
                EXPECT_EQ(sealed, Rc4Of("geheim", plain));
            } else {
                EXPECT_EQ(sealed.size(), size / 8 * 8 + 24);
            }
            r = Cli({"decrypt", "-a", algorithm, "-", "-"}, kKeyEnv, Text(sealed));
            ExpectSilentSuccess(r);
            EXPECT_TRUE(r.out == Text(plain));

            // Standard input to standard output, back from file to file.
            r = Cli({"encrypt", "-a", algorithm, "-", "-"}, kKeyEnv, Text(plain));
            ExpectSilentSuccess(r);
            if (isRc4) {
                EXPECT_TRUE(r.out == Text(Rc4Of("geheim", plain)));
            }
            WriteFile(dir / "geheim", r.out);
            r = Cli({"decrypt", "--force", "-a", algorithm, dir / "geheim", dir / "zurueck"});
            ExpectSilentSuccess(r);
            EXPECT_TRUE(ReadFile(dir / "zurueck") == plain);
        }
    }
}

TEST(CliRoundTrip, DefaultAlgorithmIsIdea)
{
    TempDir dir;
    const Bytes plain = PatternBytes(100);
    WriteFile(dir / "klar", plain);
    ExpectSilentSuccess(Cli({"encrypt", dir / "klar", dir / "geheim"}));
    ExpectSilentSuccess(Cli({"decrypt", "-a", "idea", dir / "geheim", dir / "zurueck"}));
    EXPECT_EQ(ReadFile(dir / "zurueck"), plain);
}

// --- the key -------------------------------------------------------------

TEST(CliKey, TakenFromFileStdinOrEnvironmentAsWindows1252)
{
    enum class From { File, Stdin, Environment };
    struct Case {
        From from;
        std::string text;
        std::string keyBytes;  // what RC4 must have been keyed with
    };
    const Case cases[] = {
        {From::File, "geheim\n", "geheim"},
        {From::File, "geheim\r\n", "geheim"},
        {From::File, "geheim", "geheim"},
        {From::File, "geheim\r\nzweite Zeile\r\n", "geheim"},
        {From::File, "\xEF\xBB\xBFgeheim\n", "geheim"},  // a byte-order mark is no part of the key
        {From::File, " ge heim \n", " ge heim "},       // blanks are
        {From::File, "ä€\n", "\xE4\x80"},              // what the original system made of these keys
        {From::Stdin, "geheim\r\n", "geheim"},
        {From::Environment, "ä€", "\xE4\x80"},
        {From::Environment, "Schlüssel", "Schl\xFC"
                                         "ssel"},
    };
    TempDir dir;
    const Bytes plain = PatternBytes(300);
    WriteFile(dir / "klar", plain);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ::unlink((dir / "ziel").c_str());
        CliCall call;
        call.args = {"encrypt", "--force", "-a", "rc4", dir / "klar", dir / "ziel"};
        // A key file, on disk or on standard input, wins over the environment.
        call.env = {{"ZARVELO_KEY", c.from == From::Environment ? c.text : "aus der Umgebung"}};
        if (c.from == From::File) {
            WriteFile(dir / "schluessel", c.text);
            call.args.insert(call.args.begin() + 1, {"--key-file", dir / "schluessel"});
        } else if (c.from == From::Stdin) {
            call.args.insert(call.args.begin() + 1, {"-k", "-"});
            call.input = c.text;
        }
        ExpectSilentSuccess(RunCli(call));
        EXPECT_EQ(ReadFile(dir / "ziel"), Rc4Of(c.keyBytes, plain));
    }
}

// A key file that is the source (by any name: /dev/stdin, /proc/self/fd/0,
// "-") took the source's first bytes from the pipe, and the run reported
// success; one that is the target would be overwritten; a terminal would
// show the key as it is typed.
TEST(CliKey, KeyFileThatIsTheSourceTheTargetOrATerminalIsRefused)
{
    struct Case {
        std::vector<std::string> args;  // after "encrypt -a rc4"
        std::string message;
    };
    TempDir dir;
    WriteFile(dir / "klar", "klar");
    WriteFile(dir / "schluessel", "geheim\n");
    const Case cases[] = {
        {{"--key-file", "/dev/stdin", "-", dir / "ziel"}, "Schlüsseldatei und QUELLE sind dieselbe Datei."},
        {{"--key-file", "/proc/self/fd/0", "-", dir / "ziel"}, "Schlüsseldatei und QUELLE sind dieselbe Datei."},
        {{"--key-file", "-", "/dev/stdin", dir / "ziel"}, "Schlüsseldatei und QUELLE sind dieselbe Datei."},
        {{"--key-file", dir / "klar", dir / "klar", dir / "ziel"}, "Schlüsseldatei und QUELLE sind dieselbe Datei."},
        {{"--force", "--key-file", dir / "schluessel", dir / "klar", dir / "schluessel"},
         "Schlüsseldatei und ZIEL sind dieselbe Datei."},
    };
    const auto before = dir.Entries();
    for (const Case& c : cases) {
        std::vector<std::string> args = {"encrypt", "-a", "rc4"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args[4] + " " + args[5]);
        const CliResult r = Cli(args, {}, "kf\n" + std::string(10000, 'x'));
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_EQ(r.err, "zarvelo-cli: " + c.message + "\nzarvelo-cli encrypt --help zeigt die Hilfe.\n");
        EXPECT_EQ(dir.Entries(), before);
        EXPECT_EQ(Text(ReadFile(dir / "schluessel")), "geheim\n");
    }
    for (const char* keyFile : {"-", "/dev/tty"}) {
        SCOPED_TRACE(keyFile);
        PtyProcess pty({"encrypt", "--key-file", keyFile, dir / "klar", dir / "ziel"}, {});
        const CliResult r = pty.Wait();
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find("Die Schlüsseldatei ist ein Terminal"), std::string::npos) << r.out;
        EXPECT_FALSE(Exists(dir / "ziel"));
    }
}

// A key file that is a pipe is read to its first line and no further: what
// follows is someone else's.
TEST(CliKey, KeyFromAPipeTakesNothingAfterItsLine)
{
    TempDir dir;
    const Bytes plain = PatternBytes(300);
    WriteFile(dir / "klar", plain);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const std::string rest(5000, 'r');
    const std::string written = "geheim\n" + rest;
    ASSERT_EQ(::write(ends[1], written.data(), written.size()), ssize_t(written.size()));
    ::close(ends[1]);
    CliCall call;
    call.args = {"encrypt", "-a", "rc4", "--key-file", "-", dir / "klar", dir / "ziel"};
    call.stdinFd = ends[0];
    ExpectSilentSuccess(RunCli(call));
    EXPECT_EQ(ReadFile(dir / "ziel"), Rc4Of("geheim", plain));
    std::string left(rest.size() + 1, '\0');
    const ssize_t n = ::read(ends[0], left.data(), left.size());
    ::close(ends[0]);
    EXPECT_EQ(left.substr(0, std::size_t(std::max<ssize_t>(n, 0))), rest);
}

// --- targets ------------------------------------------------------------

// With no check of key or content in the format, a decryption with a wrong
// key over the original destroyed it and reported success: an existing
// file is replaced only with --force. Devices and pipes are written as they
// are, by whatever name leads to them (a link to "pipe:[N]" included).
TEST(CliTarget, ExistingFilesOnlyWithForceDevicesAndPipesAsTheyAre)
{
    struct Case {
        const char* name;
        std::string target;  // relative to the directory unless absolute
        bool force;
        int code;
        bool toStdout = false;  // the result arrives on standard output
    };
    const Case cases[] = {
        {"existing file", "ziel", false, 11},
        {"existing file, forced", "ziel", true, 0},
        {"link to an existing file", "verweis", false, 11},
        {"link to nothing", "ins-leere", false, 7},  // it would make a file wherever it points
        {"link to nothing, forced", "ins-leere", true, 0},
        {"new file", "neu", false, 0},
        {"/dev/null", "/dev/null", false, 0},
        {"/dev/stdout on a pipe", "/dev/stdout", false, 0, true},
        {"/dev/fd/1 on a pipe", "/dev/fd/1", false, 0, true},
        {"/proc/self/fd/1 on a pipe", "/proc/self/fd/1", false, 0, true},
    };
    const Bytes plain = PatternBytes(5000);
    TempDir sources;
    WriteFile(sources / "klar", plain);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "ziel", "alt");
        ASSERT_EQ(::symlink("ziel", (dir / "verweis").c_str()), 0);
        ASSERT_EQ(::symlink("neu-hinter-verweis", (dir / "ins-leere").c_str()), 0);
        const std::string target = c.target.starts_with("/") ? c.target : dir / c.target;
        std::vector<std::string> args = {"encrypt", "-a", "rc4", sources / "klar", target};
        if (c.force) args.insert(args.begin() + 1, "--force");
        const CliResult r = Cli(args);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.code == 11) {
            EXPECT_EQ(r.err, std::string(kFailed) + "\nzarvelo-cli: Die Zieldatei " + target +
                                 " gibt es schon; --force ersetzt sie.\n");
            EXPECT_EQ(Text(ReadFile(dir / "ziel")), "alt");
            continue;
        }
        if (c.code == 7) {
            EXPECT_NE(r.err.find(target + ": Datei oder Verzeichnis nicht gefunden"), std::string::npos) << r.err;
            EXPECT_FALSE(Exists(dir / "neu-hinter-verweis"));
            continue;
        }
        EXPECT_EQ(r.err, "");
        if (c.toStdout) {
            EXPECT_TRUE(r.out == Text(Rc4Of("geheim", plain)));
        } else if (!target.starts_with("/dev/")) {
            EXPECT_EQ(ReadFile(target), Rc4Of("geheim", plain));
        }
    }
}

// --- failures: exit code, message, and no harm done ----------------------

TEST(CliFailure, ExitCodeAndMessagePerKindAndTargetUntouched)
{
    struct Case {
        const char* name;
        int code;
        std::string message;
        // Adjusts the default call: encrypt --force -a rc4 QUELLE ZIEL with a
        // key in the environment, ZIEL holding "alt". False: not possible here.
        std::function<bool(TempDir&, CliCall&)> setup;
        // The file the message names and the system's reason, if it has one.
        std::string file = {};
        std::string reason = {};
    };
    auto setSource = [](CliCall& c, const std::string& s) { c.args[c.args.size() - 2] = s; };
    auto setTarget = [](CliCall& c, const std::string& t) { c.args.back() = t; };
    auto setKeyFile = [](CliCall& c, const std::string& path) {
        c.env.clear();
        c.args.insert(c.args.begin() + 1, {"--key-file", path});
    };
    // A container cut short: fewer than 24 bytes hold none.
    auto shortContainer = [](TempDir& d, CliCall& c) {
        WriteFile(d / "kurz", PatternBytes(23));
        c.args = {"decrypt", "--force", "-a", "idea", d / "kurz", d / "ziel"};
        return true;
    };
    const Case cases[] = {
        {"missing source", 6, messages::kSourceNotOpened,
         [&](TempDir& d, CliCall& c) { return setSource(c, d / "fehlt"), true; }, "fehlt",
         "Datei oder Verzeichnis nicht gefunden"},
        {"directory as source", 6, messages::kSourceNotOpened,
         [&](TempDir& d, CliCall& c) { return ::mkdir((d / "ordner").c_str(), 0755), setSource(c, d / "ordner"), true; },
         "ordner", "Ist ein Verzeichnis"},
        {"missing target directory", 7, messages::kTargetNotOpened,
         [&](TempDir& d, CliCall& c) { return setTarget(c, d / "fehlt/ziel"), true; }, "fehlt/ziel",
         "Datei oder Verzeichnis nicht gefunden"},
        {"directory as target", 7, messages::kTargetNotOpened,
         [&](TempDir& d, CliCall& c) { return ::mkdir((d / "ordner").c_str(), 0755), setTarget(c, d / "ordner"), true; },
         "ordner", "Ist ein Verzeichnis"},
        {"same path", 3, messages::kSameFile, [&](TempDir& d, CliCall& c) { return setTarget(c, d / "quelle"), true; }},
        {"same path but for case", 3, messages::kSameFile,
         [&](TempDir& d, CliCall& c) { return setTarget(c, d / "QUELLE"), true; }},
        {"hard link to the source", 3, messages::kSameFile,
         [&](TempDir& d, CliCall& c) {
             return ::link((d / "quelle").c_str(), (d / "hart").c_str()) == 0 && (setTarget(c, d / "hart"), true);
         }},
        {"symbolic link to the source", 3, messages::kSameFile,
         [&](TempDir& d, CliCall& c) {
             return ::symlink((d / "quelle").c_str(), (d / "weich").c_str()) == 0 && (setTarget(c, d / "weich"), true);
         }},
        {"standard output into the source", 3, messages::kSameFile,
         [&](TempDir& d, CliCall& c) {
             c.stdoutFd = OpenOrDie(d / "quelle", O_WRONLY | O_APPEND);
             return setTarget(c, "-"), true;
         }},
        {"empty key", 4, messages::kEmptyKey,
         [](TempDir&, CliCall& c) { return c.env = {{"ZARVELO_KEY", ""}}, true; }},
        {"empty first line of the key file", 4, messages::kEmptyKey,
         [&](TempDir& d, CliCall& c) { return WriteFile(d / "schluessel", "\r\ngeheim\r\n"), setKeyFile(c, d / "schluessel"), true; }},
        {"missing key file", 4, "Konnte Schlüsseldatei nicht lesen!",
         [&](TempDir& d, CliCall& c) { return setKeyFile(c, d / "fehlt"), true; }, "fehlt",
         "Datei oder Verzeichnis nicht gefunden"},
        {"directory as key file", 4, "Konnte Schlüsseldatei nicht lesen!",
         [&](TempDir& d, CliCall& c) { return setKeyFile(c, d / "."), true; }, ".", "Ist ein Verzeichnis"},
        {"no key and no terminal to ask on", 4, "Kein Schlüssel",
         [](TempDir&, CliCall& c) { return c.env.clear(), true; }},
        {"key outside Windows-1252", 5, messages::kKeyNotWindows1252,
         [](TempDir&, CliCall& c) { return c.env = {{"ZARVELO_KEY", "Pfeil →"}}, true; }},
        {"key that is not UTF-8", 5, messages::kKeyNotWindows1252,
         [&](TempDir& d, CliCall& c) { return WriteFile(d / "schluessel", "\xE4\x80\n"), setKeyFile(c, d / "schluessel"), true; }},
        {"key with a Unicode tag character", 5, messages::kKeyNotWindows1252,
         [&](TempDir& d, CliCall& c) {
             return WriteFile(d / "schluessel", "ab\xF3\xA0\x80\xB0" "c\n"), setKeyFile(c, d / "schluessel"), true;
         }},
        {"container cut short", 10, messages::kNotAContainer, shortContainer},
        {"container cut short, on standard input", 10, messages::kNotAContainer,
         [&](TempDir& d, CliCall& c) {
             c.args = {"decrypt", "--force", "-a", "des", "-", d / "ziel"};
             return c.input = Text(PatternBytes(23)), true;
         }},
        {"source that cannot be read", 8, messages::kSourceNotRead,
         [&](TempDir& d, CliCall& c) {
             // A descriptor open for writing only: the size is known, every read fails.
             c.stdinFd = OpenOrDie(d / "quelle", O_WRONLY);
             return setSource(c, "-"), true;
         }},
        {"output that cannot be written", 9, messages::kTargetNotWritten,
         [&](TempDir&, CliCall& c) {
             c.stdoutFd = OpenOrDie("/dev/null", O_RDONLY);
             return setTarget(c, "-"), true;
         }},
        {"full device as target", 9, messages::kTargetNotWritten,
         [&](TempDir& d, CliCall& c) {
             // A private node of the full device; making one needs root.
             if (::mknod((d / "voll").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) return false;
             return setTarget(c, d / "voll"), true;
         },
         "voll", "Auf dem Gerät ist kein Speicherplatz mehr verfügbar"},
    };

    const Bytes source = PatternBytes(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "quelle", source);
        WriteFile(dir / "ziel", "alt");
        CliCall call;
        call.args = {"encrypt", "--force", "-a", "rc4", dir / "quelle", dir / "ziel"};
        call.env = kKeyEnv;
        if (!c.setup(dir, call)) {
            std::cout << "[ SKIPPED  ] " << c.name << ": not possible without root\n";
            continue;
        }
        const auto before = dir.Entries();
        const CliResult r = RunCli(call);
        if (call.stdinFd >= 0) ::close(call.stdinFd);
        if (call.stdoutFd >= 0) ::close(call.stdoutFd);

        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.code, c.code) << r.err;
        // The status line, then one line: the program, the message, the file, the reason.
        EXPECT_TRUE(r.err.starts_with(std::string(kFailed) + "\nzarvelo-cli: " + c.message)) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        if (!c.file.empty()) {
            EXPECT_TRUE(r.err.ends_with(" " + (dir / c.file) + ": " + c.reason + "\n")) << r.err;
        }
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Text(ReadFile(dir / "ziel")), "alt");
        EXPECT_EQ(ReadFile(dir / "quelle"), source);
        EXPECT_EQ(dir.Entries(), before);
        struct stat st {};
        if (Exists(dir / "voll")) {
            EXPECT_TRUE(::stat((dir / "voll").c_str(), &st) == 0 && S_ISCHR(st.st_mode));
        }
    }
}

// "-a,--algorithm", as CLI11's help shows an option.
std::string ParserName(const cli::Option& o)
{
    return (o.shortName != '\0' ? std::string("-") + o.shortName + "," : std::string()) + "--" + o.longName;
}

std::string NoOutputOption(const std::string& typed)
{
    return "Unbekannte Option „" + typed +
           "“: das Ziel steht ohne Option nach der Quelle, einen Zielordner für viele Dateien nennt -t ORDNER "
           "(--target-directory).";
}

// Every rule of the man page's OPTIONEN, each refused with its own German
// message (never one of CLI11's English texts), exit code 2, nothing
// touched, and the key never repeated.
TEST(CliUsage, RefusedBeforeAnythingIsTouched)
{
    TempDir dir;
    const std::string source = dir / "quelle", target = dir / "ziel", keyFile = dir / "schluessel";
    WriteFile(source, "klar");
    WriteFile(keyFile, "geheim\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string tooMany = "Zu viele Angaben: erwartet sind nur QUELLE und ZIEL.";
    const Case cases[] = {
        {{}, "Bitte geben Sie encrypt, decrypt, identify oder recover an."},
        {{"verschluesseln", source, target},
         "Unbekannter Befehl „verschluesseln“; erlaubt sind encrypt, decrypt, identify und recover."},
        {{"encrypt"}, "Bitte geben Sie QUELLE und ZIEL an."},
        {{"encrypt", source}, "Bitte geben Sie QUELLE und ZIEL an."},
        {{"encrypt", source, target, "noch-eins"}, tooMany},
        // After "--" every word is a name, a second "--" too.
        {{"encrypt", "--", source, target, "--"}, tooMany},
        {{"encrypt", "-a", "aes", source, target},
         "Unbekannter Algorithmus „aes“; erlaubt sind blowfish, des, gost, idea, loki91 und rc4."},
        {{"encrypt", "-a", "rc4", "-a", "des", source, target}, "Die Option --algorithm darf nur einmal angegeben werden."},
        {{"encrypt", source, target, "-a"}, "Der Option --algorithm fehlt ihr Wert."},
        {{"decrypt", "--key-file"}, "Der Option --key-file fehlt ihr Wert."},
        {{"encrypt", "--key-file", keyFile, "--key-file", keyFile, source, target},
         "Die Option --key-file darf nur einmal angegeben werden."},
        {{"encrypt", "--force", "--force", source, target}, "Die Option --force darf nur einmal angegeben werden."},
        {{"encrypt", "--no-progress", "--no-progress", source, target},
         "Die Option --no-progress darf nur einmal angegeben werden."},
        {{"encrypt", "--key-file", "-", "-", target}, "Schlüsseldatei und QUELLE können nicht beide die Standardeingabe sein."},
        {{"-a", "rc4", "encrypt", source, target}, "Unbekannte Option „-a“. Optionen stehen nach dem Befehl."},
        // Switches take no value, "true" included.
        {{"decrypt", "--force=ja", source, target}, "Die Option --force nimmt keinen Wert."},
        {{"encrypt", "--force=true", source, target}, "Die Option --force nimmt keinen Wert."},
        {{"encrypt", "--no-progress=1", source, target}, "Die Option --no-progress nimmt keinen Wert."},
        {{"--version=x"}, "Die Option --version nimmt keinen Wert."},
        {{"-V=x"}, "Die Option -V nimmt keinen Wert."},
        {{"encrypt", "-f=ja", source, target}, "Die Option -f nimmt keinen Wert."},
        {{"encrypt", "-qf=ja", source, target}, "Die Option -f nimmt keinen Wert."},
        {{"encrypt", "-r", "-r", "-t", dir.path(), source}, "Die Option --recursive darf nur einmal angegeben werden."},
        // A short option's value follows it without "=", as getopt reads it.
        {{"encrypt", "-a=rc4", source, target},
         "Die Option -a nimmt ihren Wert ohne „=“: -a ALGORITHMUS oder --algorithm=ALGORITHMUS."},
        // No option takes the key, and a refusal never repeats it.
        {{"encrypt", "--key=Geheimwort", source, target}, "Unbekannte Option „--key“."},
        {{"encrypt", "--key", "Geheimwort", source, target}, "Unbekannte Option „--key“."},
        {{"encrypt", "-pGeheimwort", source, target}, "Unbekannte Option „-p“."},
        {{"encrypt", source, target, "--password", "Geheimwort"}, "Unbekannte Option „--password“."},
        // Many files and identification.
        {{"encrypt", "-a", "auto", source, target},
         "Unbekannter Algorithmus „auto“; erlaubt sind blowfish, des, gost, idea, loki91 und rc4."},
        {{"encrypt", "-t", dir.path(), "-"}, "Mit --target-directory ist die Standardeingabe keine Quelle."},
        {{"decrypt", "-t", dir.path(), "-t", dir.path(), source},
         "Die Option --target-directory darf nur einmal angegeben werden."},
        {{"encrypt", "-t", dir.path(), source, "--gibts-nicht"}, "Unbekannte Option „--gibts-nicht“."},
        // -o names an output file to users of other tools; here it once named a folder.
        {{"decrypt", "-a", "idea", source, "-o", target}, NoOutputOption("-o")},
        {{"encrypt", "--output-dir=" + dir.path(), source}, NoOutputOption("--output-dir")},
        {{"encrypt", "-ro", dir.path(), source}, NoOutputOption("-o")},
        {{"identify"}, "Bitte geben Sie mindestens eine DATEI an."},
        // The key search: a word list or a mask, the slice and the skip as numbers.
        {{"recover", source}, "Bitte geben Sie entweder --wordlist WORTLISTE oder --mask MASKE an."},
        {{"recover", "-w", keyFile, "-m", "?d", source},
         "Bitte geben Sie entweder --wordlist WORTLISTE oder --mask MASKE an."},
        {{"recover", "-m", "ab?x", source},
         "Unbekannte Zeichenklasse „?x“ in der Maske; erlaubt sind ?l, ?u, ?d, ?s, ?a, ?h und ??."},
        {{"recover", "-m", "", source}, "Der Option --mask fehlt ihr Wert."},
        {{"recover", "-m", "?d", "--part", "3/2", source}, "Die Option --part nimmt K/N mit 1 ≤ K ≤ N, etwa --part 2/8."},
        {{"recover", "-m", "?d", "--skip", "zehn", source}, "Die Option --skip nimmt eine Zahl von Schlüsseln."},
        {{"recover", "-m", "?d", "--rules", source}, "Die Option --rules gilt nur mit --wordlist."},
        {{"recover", "-m", "?d", "-a", "aes", source},
         "Unbekannter Algorithmus „aes“; erlaubt sind blowfish, des, gost, idea, loki91 und rc4."},
        {{"recover", "-m", "?d"}, "Bitte geben Sie mindestens eine DATEI an."},
        {{"recover", "-m", "?d", "-"}, "recover liest keine DATEI von der Standardeingabe; nennen Sie die Datei."},
    };
    const auto before = dir.Entries();
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const CliResult r = Cli(c.args);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.code, 2) << r.err;
        // The hint names the help of the command the call was for.
        std::string command;
        for (const auto& word : c.args)
            if (word == "encrypt" || word == "decrypt" || word == "identify" || word == "recover") command = word + " ";
        EXPECT_EQ(r.err, "zarvelo-cli: " + c.message + "\nzarvelo-cli " + command + "--help zeigt die Hilfe.\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(dir.Entries(), before);
    }
}

// An empty value is no value: "--key-file=" took the next word for the key
// file (the first line of a source became the key, and the others ran), and
// "-o=" made a folder named "=". Every option with a value, in every form.
TEST(CliUsage, EmptyValuesAreRefused)
{
    TempDir dir;
    for (const char* name : {"a", "b", "c"}) WriteFile(dir / name, std::string("Zeile von ") + name + "\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    std::vector<Case> cases = {
        {{"encrypt", "-t", dir / "aus", "--key-file=", dir / "a", dir / "b", dir / "c"},
         "Der Option --key-file fehlt ihr Wert."},
        {{"encrypt", "-t=", dir / "a"}, "Die Option -t nimmt ihren Wert ohne „=“: -t ORDNER oder --target-directory=ORDNER."},
        {{"encrypt", "-ft=", dir / "a"}, "Die Option -t nimmt ihren Wert ohne „=“: -t ORDNER oder --target-directory=ORDNER."},
    };
    for (const cli::Command& command : cli::TheCommandLine().commands) {
        for (const cli::TakenOption& taken : command.options) {
            const cli::Option& o = *taken.option;
            if (!o.value) continue;
            const std::string missing = "Der Option --" + o.longName + " fehlt ihr Wert.";
            std::vector<std::vector<std::string>> forms = {{"--" + o.longName + "="}, {"--" + o.longName, ""}};
            if (o.shortName != '\0') forms.push_back({std::string("-") + o.shortName, ""});
            for (auto& form : forms) {
                form.insert(form.begin(), command.name);
                for (const char* name : {"a", "b"}) form.push_back(dir / name);
                cases.push_back({form, missing});
            }
        }
    }
    const auto before = dir.Entries();
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += "'" + a + "' ";
        SCOPED_TRACE(shown);
        const CliResult r = Cli(c.args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_EQ(r.err, "zarvelo-cli: " + c.message + "\nzarvelo-cli " + c.args.front() + " --help zeigt die Hilfe.\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(dir.Entries(), before);
    }
}

TEST(CliUsage, HelpListsTheExitCodesAndVersionTellsTheVersion)
{
    CliResult r = Cli({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Aufruf: zarvelo-cli encrypt|decrypt"), std::string::npos) << r.out;
    const auto table = r.out.find("Rückgabewerte:");
    ASSERT_NE(table, std::string::npos) << r.out;
    for (const ExitCodeText& row : kExitCodeTexts) {
        char line[16];
        std::snprintf(line, sizeof line, "\n  %3d  ", row.code);
        EXPECT_NE(r.out.find(line, table), std::string::npos) << "missing exit code line" << line;
    }
    // The program's help says where the commands' options are.
    for (const cli::Command& command : cli::TheCommandLine().commands)
        EXPECT_NE(r.out.find("zarvelo-cli " + command.name + " --help"), std::string::npos) << r.out;

    for (const char* flag : {"--version", "-V"}) {
        r = Cli({flag});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, "zarvelo-cli " ZARVELO_VERSION "\n");
    }
}

// Output that never arrived is no success (`identify x > /dev/full` once
// ended with 0): the help and the version end with 1, a command's run with 9,
// and the message names the standard output.
TEST(CliUsage, LostStandardOutputIsAFailure)
{
    TempDir dir;
    WriteFile(dir / "klar", PatternBytes(3000));
    ASSERT_EQ(Cli({"encrypt", "-a", "rc4", dir / "klar", dir / "klar.rc4"}).code, 0);
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
        bool needsIdentify = false;
    };
    std::vector<std::string> many = {"identify"};
    many.insert(many.end(), 100, dir / "klar.rc4");
    const Case cases[] = {
        {{"--help"}, 1, "zarvelo-cli: Konnte die Standardausgabe nicht schreiben: "},
        {{"encrypt", "--help"}, 1, "zarvelo-cli: Konnte die Standardausgabe nicht schreiben: "},
        {{"-V"}, 1, "zarvelo-cli: Konnte die Standardausgabe nicht schreiben: "},
        {{"--version"}, 1, "zarvelo-cli: Konnte die Standardausgabe nicht schreiben: "},
        {{"identify", dir / "klar.rc4"}, 9, "zarvelo-cli: Konnte Zieldatei nicht schreiben! (Standardausgabe): ", true},
        // A list longer than stdio's buffer fails while it is written, not only at the end.
        {many, 9, "zarvelo-cli: Konnte Zieldatei nicht schreiben! (Standardausgabe): ", true},
        // The core writes the standard output itself and says so once.
        {{"decrypt", "-a", "rc4", dir / "klar.rc4", "-"}, 9,
         "zarvelo-cli: Konnte Zieldatei nicht schreiben! (Standardausgabe): "},
    };
    const bool identify = Cli({"identify", dir / "klar.rc4"}).code == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        if (c.needsIdentify && !identify) continue;
        CliCall call;
        call.args = c.args;
        call.env = kKeyEnv;
        call.stdoutFd = OpenOrDie("/dev/full", O_WRONLY);
        const CliResult r = RunCli(call);
        ::close(call.stdoutFd);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.code, c.code) << r.err;
        const auto at = r.err.find(c.message);
        ASSERT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(c.message, at + 1), std::string::npos) << "said twice: " << r.err;
        EXPECT_NE(r.err.find("Speicherplatz", at), std::string::npos) << "the reason is not named: " << r.err;
    }
}

// The help of each command lists every option that command takes, as the
// parser takes it, and no other; the parser takes each by both its names.
TEST(CliUsage, HelpListsEveryOptionTheParserTakes)
{
    TempDir dir;
    for (const cli::Command& command : cli::TheCommandLine().commands) {
        SCOPED_TRACE(command.name);
        const CliResult help = Cli({command.name, "--help"});
        ASSERT_EQ(help.code, 0) << help.err;
        std::set<std::string> listed;
        std::istringstream lines(help.out);
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("  -")) continue;
            std::istringstream names(line.substr(2, line.find(' ', 2) - 2));
            for (std::string name; std::getline(names, name, ',');) listed.insert(name);
        }
        std::set<std::string> declared;
        for (const cli::TakenOption& taken : command.options) {
            const cli::Option& o = *taken.option;
            std::vector<std::string> names = {"--" + o.longName};
            if (o.shortName != '\0') names.push_back(std::string("-") + o.shortName);
            for (const std::string& name : names) {
                declared.insert(name);
                if (o.builtin != cli::Builtin::None) continue;
                std::vector<std::string> args = {command.name, name};
                if (o.value) args.push_back(dir / "wert");
                for (const char* file : {"fehlt-1", "fehlt-2"}) args.push_back(dir / file);
                const CliResult r = Cli(args);
                EXPECT_EQ(r.err.find("Unbekannte Option"), std::string::npos) << name << ": " << r.err;
            }
            if (o.value) {
                EXPECT_NE(help.out.find(ParserName(o) + " " + o.valueName), std::string::npos) << o.longName;
            }
        }
        EXPECT_EQ(listed, declared) << help.out;
    }
}

// Columns as a terminal counts them for these texts: one per code point.
std::size_t Columns(const std::string& line)
{
    return static_cast<std::size_t>(
        std::count_if(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

TEST(CliUsage, HelpFitsEightyColumns)
{
    std::vector<std::vector<std::string>> calls = {{"--help"}};
    for (const cli::Command& command : cli::TheCommandLine().commands) calls.push_back({command.name, "--help"});
    for (const std::vector<std::string>& args : calls) {
        const CliResult r = Cli(args);
        ASSERT_EQ(r.code, 0) << args.front();
        std::size_t start = 0;
        for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = r.out.substr(start, end - start);
            EXPECT_LE(Columns(line), 80u) << args.front() << ": " << line;
        }
    }
}

// After a wrong call the hint names the help that lists the options meant.
TEST(CliUsage, HintNamesTheHelpOfTheCommand)
{
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--bogus"}, "zarvelo-cli --help zeigt die Hilfe.\n"},
        {{"encrypt", "--bogus", "a", "b"}, "zarvelo-cli encrypt --help zeigt die Hilfe.\n"},
        {{"decrypt", "a", "b", "-a"}, "zarvelo-cli decrypt --help zeigt die Hilfe.\n"},
        {{"decrypt", "-k"}, "zarvelo-cli decrypt --help zeigt die Hilfe.\n"},
    };
    for (const auto& [args, hint] : cases) {
        const CliResult r = Cli(args);
        EXPECT_EQ(r.code, 2) << args.front();
        EXPECT_TRUE(r.err.ends_with("\n" + hint)) << r.err;
    }
}

// --- terminals -----------------------------------------------------------

// A terminal as the target by any name, in either direction: raw bytes
// are refused there unless --force is given.
TEST(CliTerminal, BytesGoToATerminalOnlyWhenForced)
{
    TempDir dir;
    WriteFile(dir / "klar", "ein kurzer Text");
    for (const char* command : {"encrypt", "decrypt"}) {
        for (const char* target : {"-", "/dev/tty", "/dev/stdout", "/proc/self/fd/2"}) {
            SCOPED_TRACE(std::string(command) + " to " + target);
            PtyProcess pty({command, "-a", "rc4", dir / "klar", target}, kKeyEnv);
            CliResult r = pty.Wait();
            EXPECT_TRUE(r.exited);
            EXPECT_EQ(r.code, 2) << r.out;
            EXPECT_NE(r.out.find("Das Ziel ist ein Terminal; leiten Sie die Ausgabe um oder geben Sie --force an."),
                      std::string::npos)
                << r.out;
            PtyProcess forced({command, "-a", "rc4", "--force", dir / "klar", target}, kKeyEnv);
            r = forced.Wait();
            EXPECT_TRUE(r.exited);
            EXPECT_EQ(r.code, 0) << r.out;
        }
    }
    // The short option too.
    PtyProcess pty({"encrypt", "-a", "rc4", "-f", dir / "klar", "-"}, kKeyEnv);
    const CliResult r = pty.Wait();
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0) << r.out;
}

TEST(CliTerminal, AsksForTheKeyTwiceWithoutEchoWhenEncrypting)
{
    TempDir dir;
    const Bytes plain = PatternBytes(500);
    WriteFile(dir / "klar", plain);
    {
        PtyProcess pty({"encrypt", dir / "klar", dir / "geheim"}, {});
        ASSERT_TRUE(pty.WaitFor("Schlüssel: ")) << pty.transcript();
        pty.Type("Türschloss\n");
        ASSERT_TRUE(pty.WaitFor("Schlüssel wiederholen: ")) << pty.transcript();
        pty.Type("Türschloss\n");
        const CliResult r = pty.Wait();
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out.find("Türschloss"), std::string::npos) << r.out;
        EXPECT_TRUE(pty.LocalModes() & ECHO) << "echo not restored";
    }
    {
        // Decrypting asks once: there is nothing to lock away by a typing error.
        PtyProcess pty({"decrypt", dir / "geheim", dir / "zurueck"}, {});
        ASSERT_TRUE(pty.WaitFor("Schlüssel: ")) << pty.transcript();
        pty.Type("Türschloss\n");
        const CliResult r = pty.Wait();
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(ReadFile(dir / "zurueck"), plain);
    }
    // The typed key was converted like any other: the environment opens it.
    ExpectSilentSuccess(Cli({"decrypt", dir / "geheim", dir / "nochmal"}, {{"ZARVELO_KEY", "Türschloss"}}));
    EXPECT_EQ(ReadFile(dir / "nochmal"), plain);
}

// Every way a prompt can end but a good key: the exit code, the message,
// the terminal's echo back on, and no target.
TEST(CliTerminal, KeyPromptEndsCleanlyWithoutAKey)
{
    struct Case {
        const char* name;
        std::string first;   // typed at "Schlüssel: "
        std::string second;  // typed at "Schlüssel wiederholen: ", if asked
        int signal;          // sent instead of the first answer
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"two different keys", "eins\n", "zwei\n", 0, 4, "stimmen nicht überein"},
        {"an empty first answer is not asked again", "\n", "", 0, 4, messages::kEmptyKey},
        {"Ctrl-D at the first prompt", "\x04", "", 0, 4, messages::kStatusCancelled},
        {"Ctrl-C", "\x03", "", 0, 130, ""},
        {"Ctrl-\\ (SIGQUIT)", "\x1c", "", 0, 131, ""},
        {"SIGHUP", "", "", SIGHUP, 129, ""},
        {"SIGTERM", "", "", SIGTERM, 143, ""},
    };
    TempDir dir;
    WriteFile(dir / "klar", "klar");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyProcess pty({"encrypt", dir / "klar", dir / "geheim"}, {});
        ASSERT_TRUE(pty.WaitFor("Schlüssel: ")) << pty.transcript();
        if (c.signal) pty.Signal(c.signal);
        pty.Type(c.first);
        if (!c.second.empty()) {
            ASSERT_TRUE(pty.WaitFor("Schlüssel wiederholen: ")) << pty.transcript();
            pty.Type(c.second);
        }
        const CliResult r = pty.Wait();
        EXPECT_TRUE(r.exited) << "killed by signal " << r.code;
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        if (c.second.empty()) {
            EXPECT_EQ(r.out.find("wiederholen"), std::string::npos) << r.out;
        }
        EXPECT_TRUE(pty.LocalModes() & ECHO) << "echo not restored";
        EXPECT_FALSE(Exists(dir / "geheim"));
    }
}

// The state of a process as /proc shows it: 'T' while it is stopped.
char ProcessState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

// Ctrl+Z at the prompt, then fg: the shell found the echo off, gave itself
// its own modes back, and after fg the key was typed in the clear. Now the
// program gives the terminal its modes back before it stops, and on going
// on takes the echo away again and asks anew.
TEST(CliTerminal, CtrlZAtThePromptAndFgKeepTheKeyHidden)
{
    TempDir dir;
    const Bytes plain = PatternBytes(700);
    WriteFile(dir / "klar", plain);
    for (const char* at : {"Schlüssel: ", "Schlüssel wiederholen: "}) {
        SCOPED_TRACE(at);
        ::unlink((dir / "geheim").c_str());
        PtyProcess pty({"encrypt", "-a", "gost", dir / "klar", dir / "geheim"}, {}, true);
        ASSERT_TRUE(pty.WaitFor("Schlüssel: ")) << pty.transcript();
        if (std::string_view(at) != "Schlüssel: ") {
            pty.Type("Türschloss\n");
            ASSERT_TRUE(pty.WaitFor(at)) << pty.transcript();
        }
        EXPECT_FALSE(pty.LocalModes() & ECHO) << "the prompt shows what is typed";
        const pid_t job = pty.ForegroundGroup();
        ASSERT_GT(job, 0);
        pty.Type("\x1a");  // the terminal's suspend character
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (ProcessState(job) != 'T' && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(ProcessState(job), 'T') << "Ctrl+Z does not stop the program";
        EXPECT_TRUE(pty.LocalModes() & ECHO) << "stopped with the echo off, for the shell to find";
        // What bash does when it takes the terminal back, then fg.
        pty.SetLocalModes(pty.LocalModes() | ECHO);
        ASSERT_EQ(::kill(-job, SIGCONT), 0);
        ASSERT_TRUE(pty.WaitFor(at, 2)) << "not asked anew: " << pty.transcript();
        EXPECT_FALSE(pty.LocalModes() & ECHO) << "the echo is on again after fg";
        if (std::string_view(at) == "Schlüssel: ") {
            pty.Type("Türschloss\n");
            ASSERT_TRUE(pty.WaitFor("Schlüssel wiederholen: ")) << pty.transcript();
        }
        pty.Type("Türschloss\n");
        const CliResult r = pty.Wait();
        EXPECT_TRUE(r.exited && r.code == 0) << r.code << " " << r.out;
        EXPECT_EQ(r.out.find("Türschloss"), std::string::npos) << "the key was shown: " << r.out;
        EXPECT_TRUE(pty.LocalModes() & ECHO) << "echo not restored";
        ExpectSilentSuccess(Cli({"decrypt", "-a", "gost", dir / "geheim", dir / "zurueck"},
                                {{"ZARVELO_KEY", "Türschloss"}}));
        EXPECT_EQ(ReadFile(dir / "zurueck"), plain);
        ::unlink((dir / "zurueck").c_str());
    }
}

TEST(CliTerminal, ProgressBarOnlyForLongRunsAndNotWhenTurnedOff)
{
    // How long the program keeps the bar away.
    constexpr auto kQuietTime = std::chrono::seconds(1);
    struct Case {
        std::vector<std::string> flags;
        bool slow;
        bool bar;
    };
    const Case cases[] = {
        {{}, true, true},
        {{"--no-progress"}, true, false},
        {{"-q"}, true, false},
        {{}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slow " << c.slow << ", flags " << c.flags.size());
        TempDir dir;
        std::string source = dir / "klar";
        std::optional<FifoFeeder> feeder;
        if (c.slow) {
            // A source without end, until the test has seen what it waits for.
            source = dir / "rohr";
            feeder.emplace(source, Bytes(std::size_t{1} << 20), FifoFeeder::kEndless, std::chrono::milliseconds(50));
        } else {
            WriteFile(source, PatternBytes(1000));
        }
        std::vector<std::string> args = {"encrypt", "-a", "rc4"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.insert(args.end(), {source, dir / "ziel"});
        const auto started = std::chrono::steady_clock::now();
        PtyProcess pty(args, kKeyEnv);
        if (c.slow) {
            if (c.bar) {
                ASSERT_TRUE(pty.WaitFor(" MiB", 1, std::chrono::minutes(2))) << pty.transcript();
            } else {
                // The program starts its clock before it opens its source, so
                // once this has passed, its last report after the end of the
                // input comes after its quiet time.
                const auto opened = feeder->WaitOpened();
                ASSERT_TRUE(opened) << "the program does not open its source";
                std::this_thread::sleep_until(*opened + kQuietTime + std::chrono::milliseconds(100));
            }
            feeder->Finish();
        }
        const CliResult r = pty.Wait();
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(r.code, 0) << r.out;
        if (c.bar) {
            EXPECT_NE(r.out.find(" MiB"), std::string::npos) << r.out;
            EXPECT_TRUE(r.out.ends_with("\r\x1b[K")) << "bar not cleared";
        } else if (c.slow || took < kQuietTime) {
            EXPECT_EQ(r.out, "");
        } else {
            // A short run that a loaded machine kept past the quiet time may
            // show the bar, but must clear it.
            EXPECT_TRUE(r.out.empty() || r.out.ends_with("\r\x1b[K")) << r.out;
        }
    }
}

// --- signals -------------------------------------------------------------

TEST(CliSignal, StopsCleanlyWithTheSignalsExitCode)
{
    struct Case {
        int signal;
        int code;
        const char* command;
        const char* algorithm;
        bool existingTarget;
    };
    const Case cases[] = {
        {SIGINT, 130, "encrypt", "idea", true},
        {SIGTERM, 143, "encrypt", "rc4", true},
        {SIGINT, 130, "decrypt", "des", false},
        {SIGTERM, 143, "encrypt", "blowfish", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << " " << c.algorithm << ", signal " << c.signal);
        TempDir dir;
        // An endless source: the run is still going whenever the signal comes.
        FifoFeeder feeder(dir / "rohr", Bytes(1 << 16), FifoFeeder::kEndless);
        if (c.existingTarget) WriteFile(dir / "ziel", "alt");
        const auto before = dir.Entries();

        CliCall call;
        call.args = {c.command, "--force", "-a", c.algorithm, dir / "rohr", dir / "ziel"};
        call.env = kKeyEnv;
        CliProcess cli(call);
        ASSERT_TRUE(feeder.WaitWritten(std::size_t{8} << 20)) << "the program does not read its source";
        cli.Signal(c.signal);
        const CliResult r = cli.Wait();

        EXPECT_TRUE(r.exited) << "killed by signal " << r.code;
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.err, std::string(messages::kStatusCancelled) + "\n");
        EXPECT_EQ(dir.Entries(), before);
        if (c.existingTarget) {
            EXPECT_EQ(Text(ReadFile(dir / "ziel")), "alt");
        }
    }
}

// A signal ignored when the program started stays ignored (`nohup` was
// cancelled by SIGHUP, a script's background job by SIGINT), and the signals
// whose default would end the program without its clean-up stop it as
// SIGTERM does (they killed it, leaving a named temporary file).
TEST(CliSignal, IgnoredStaysIgnoredAndTheOtherEndingSignalsStopCleanly)
{
    struct Case {
        int signal;
        bool ignoredAtStart;
        int code;  // 0: the run goes on to its end
    };
    const Case cases[] = {
        {SIGHUP, true, 0},     {SIGINT, true, 0},      {SIGTERM, true, 0},    {SIGQUIT, true, 0},
        {SIGUSR2, false, 140}, {SIGALRM, false, 142},  {SIGVTALRM, false, 154}, {SIGPROF, false, 155},
        {SIGXCPU, false, 152}, {SIGALRM, true, 0},     {SIGHUP, false, 129},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "signal " << c.signal << (c.ignoredAtStart ? ", ignored at start" : ""));
        TempDir dir;
        const Bytes piece = PatternBytes(1 << 16, 3);
        FifoFeeder feeder(dir / "rohr", piece, FifoFeeder::kEndless);
        WriteFile(dir / "ziel", "alt");
        const auto before = dir.Entries();

        CliCall call;
        call.args = {"encrypt", "--force", "-a", "rc4", dir / "rohr", dir / "ziel"};
        call.env = kKeyEnv;
        call.env["ZARVELO_NO_TMPFILE"] = "1";  // a named temporary file, which only the clean-up removes
        if (c.ignoredAtStart) call.ignoredSignals = {c.signal};
        CliProcess cli(call);
        ASSERT_TRUE(feeder.WaitWritten(std::size_t{8} << 20)) << "the program does not read its source";
        // Pending at once: an ignored signal is dropped here, one the program
        // handles is taken before the program reads on.
        cli.Signal(c.signal);
        if (c.code == 0) feeder.Finish();
        const CliResult r = cli.Wait();

        EXPECT_TRUE(r.exited) << "killed by signal " << r.code;
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.code == 0) {
            EXPECT_EQ(r.err, "");
            EXPECT_NE(Text(ReadFile(dir / "ziel")), "alt");
        } else {
            EXPECT_EQ(r.err, std::string(messages::kStatusCancelled) + "\n");
            EXPECT_EQ(Text(ReadFile(dir / "ziel")), "alt");
        }
        EXPECT_EQ(dir.Entries(), before);
    }
}

// SIGUSR1 prints one line of progress on standard error, as dd does, and
// the run goes on; for a single run and for a batch (it ended the program).
TEST(CliSignal, Usr1PrintsALineOfProgressAndTheRunGoesOn)
{
    struct Case {
        const char* name;
        bool batch;
        bool ignoredAtStart;
        const char* line;  // the line's start after the program's name
    };
    const Case cases[] = {
        {"a single run", false, false, "zarvelo-cli: 8,0 MiB, "},
        {"a batch", true, false, "zarvelo-cli: 0 von 1 Dateien, 8,0 MiB, "},
        {"ignored at start", false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Two of the core's chunks, then a producer that holds the pipe open.
        FifoFeeder feeder(dir / "rohr", PatternBytes(2 * detail::kChunk, 5), 1, std::chrono::minutes(10));
        CliCall call;
        call.args = {"encrypt", "-a", "rc4", dir / "rohr", dir / "ziel"};
        if (c.batch) call.args = {"encrypt", "-a", "rc4", "-t", dir / "aus", dir / "rohr"};
        call.env = kKeyEnv;
        if (c.ignoredAtStart) call.ignoredSignals = {SIGUSR1};
        CliProcess cli(call);
        ASSERT_TRUE(feeder.WaitWritten(2 * detail::kChunk)) << "the program does not read its source";
        int sent = 0;
        if (c.line) {
            // A line for each signal; the program reports after each chunk,
            // so the lines reach both chunks soon after they went in.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            for (bool reached = false; !reached && std::chrono::steady_clock::now() < deadline;) {
                cli.Signal(SIGUSR1);
                ++sent;
                ASSERT_TRUE(cli.WaitForError("\n", sent)) << "no line for SIGUSR1 " << sent;
                const std::string& err = cli.errorSoFar();
                reached = err.substr(err.rfind('\n', err.size() - 2) + 1).starts_with(c.line);
            }
            ASSERT_NE(cli.errorSoFar().find(c.line), std::string::npos) << cli.errorSoFar();
        } else {
            cli.Signal(SIGUSR1);
        }
        feeder.Finish();
        const CliResult r = cli.Wait();
        EXPECT_TRUE(r.exited) << "killed by signal " << r.code;
        EXPECT_EQ(r.code, 0) << r.err;
        const std::string target = c.batch ? dir / "aus/rohr.rc4" : dir / "ziel";
        EXPECT_EQ(ReadFile(target), Rc4Of("geheim", PatternBytes(2 * detail::kChunk, 5)));
        // One line for each signal, and nothing else but a batch's summary.
        std::istringstream lines(r.err);
        int progress = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("zarvelo-cli: ")) {
                ++progress;
            } else {
                EXPECT_TRUE(c.batch && line == "1 Datei verarbeitet, 0 fehlgeschlagen") << line;
            }
        }
        EXPECT_EQ(progress, sent) << r.err;
    }
}

// Two signals at once: the second ends the program before the run has
// cleaned up, so the handler removes a named temporary file itself.
TEST(CliSignal, SecondSignalEndsAtOnceAndLeavesNothing)
{
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary file" : "unnamed temporary file");
        TempDir dir;
        // Three of the core's chunks, then a producer that holds the pipe
        // open and sends nothing.
        FifoFeeder feeder(dir / "rohr", Bytes(3 * detail::kChunk), 1, std::chrono::minutes(10));
        WriteFile(dir / "ziel", "alt");
        const auto before = dir.Entries();
        CliCall call;
        call.args = {"encrypt", "--force", "-a", "idea", dir / "rohr", dir / "ziel"};
        call.env = kKeyEnv;
        if (named) call.env["ZARVELO_NO_TMPFILE"] = "1";
        CliProcess cli(call);
        ASSERT_TRUE(feeder.WaitWritten(3 * detail::kChunk));
        // Two signals still pending at once would count as one.
        cli.Signal(SIGINT);
        ASSERT_TRUE(WaitSignalTaken(cli.pid(), SIGINT)) << "the first signal is not taken";
        cli.Signal(SIGINT);
        const CliResult r = cli.Wait();

        // Ended by the first signal, or else killed by the second; either way
        // nothing is left behind.
        EXPECT_TRUE((r.exited && r.code == 130) || (!r.exited && r.code == SIGINT)) << r.exited << " " << r.code;
        EXPECT_EQ(dir.Entries(), before);
        EXPECT_EQ(Text(ReadFile(dir / "ziel")), "alt");
    }
}

// --- rights --------------------------------------------------------------

TEST(CliPermissions, RefusesWhatTheUserMayNotReadOrWriteAndSaysWhy)
{
    // Root may read and write anything; the program then runs as nobody,
    // from a copy that nobody can reach.
    const bool root = ::geteuid() == 0;
    constexpr const char* kNoRight = "Keine Berechtigung";
    struct Case {
        const char* name;
        int code;
        // Adjusts the directory "d" that holds the target "ziel" ("alt", 0644).
        std::function<void(TempDir&)> setup;
        bool needsRoot = false;  // a target of someone else's
    };
    const Case cases[] = {
        {"unreadable source", 6, [](TempDir& d) { ::chmod((d / "quelle").c_str(), 0); }},
        {"read-only target", 7, [](TempDir& d) { ::chmod((d / "d/ziel").c_str(), 0444); }},
        {"read-only directory, new target", 7,
         [](TempDir& d) {
             ::unlink((d / "d/ziel").c_str());
             ::chmod((d / "d").c_str(), 0555);
         }},
        // The original wrote the target in place; with no temporary file
        // allowed beside it, so do we.
        {"read-only directory, writable target", 0,
         [](TempDir& d) {
             ::chmod((d / "d/ziel").c_str(), 0666);
             ::chmod((d / "d").c_str(), 0555);
         }},
        {"read-only directory, read-only target", 7, [](TempDir& d) { ::chmod((d / "d").c_str(), 0555); }},
        // The rename over someone else's file is refused only at the end.
        {"sticky directory, someone else's writable target", 0,
         [](TempDir& d) {
             ::chmod((d / "d/ziel").c_str(), 0666);
             ::chmod((d / "d").c_str(), 01777);
         },
         true},
    };
    for (bool named : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (named ? ", named temporary file" : ""));
            if (c.needsRoot && !root) {
                std::cout << "[ SKIPPED  ] " << c.name << ": needs root to set up\n";
                continue;
            }
            TempDir dir;
            ::chmod(dir.path().c_str(), 0755);
            ASSERT_EQ(::mkdir((dir / "d").c_str(), 0755), 0);
            WriteFile(dir / "quelle", "klar");
            WriteFile(dir / "d/ziel", "alt");
            ::chmod((dir / "quelle").c_str(), 0644);
            ::chmod((dir / "d/ziel").c_str(), 0644);
            CliCall call;
            call.args = {"encrypt", "--force", "-a", "rc4", dir / "quelle", dir / "d/ziel"};
            call.env = kKeyEnv;
            if (named) call.env["ZARVELO_NO_TMPFILE"] = "1";
            if (root) {
                std::filesystem::copy_file(kCliPath, dir / "zarvelo-cli");
                ::chmod((dir / "zarvelo-cli").c_str(), 0755);
                call.program = dir / "zarvelo-cli";
                call.asNobody = true;
            }
            c.setup(dir);
            const bool existed = Exists(dir / "d/ziel");
            const CliResult r = RunCli(call);
            ::chmod((dir / "d").c_str(), 0755);
            EXPECT_TRUE(r.exited);
            EXPECT_EQ(r.code, c.code) << r.err;
            if (c.code == 0) {
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(ReadFile(dir / "d/ziel"), Rc4Of("geheim", {'k', 'l', 'a', 'r'}));
            } else {
                EXPECT_TRUE(r.err.starts_with(kFailed)) << r.err;
                EXPECT_NE(r.err.find(kNoRight), std::string::npos) << "the reason is not named: " << r.err;
                if (existed) {
                    ::chmod((dir / "d/ziel").c_str(), 0644);
                    EXPECT_EQ(Text(ReadFile(dir / "d/ziel")), "alt");
                }
            }
            std::vector<std::string> left;
            for (const auto& e : std::filesystem::directory_iterator(dir / "d")) left.push_back(e.path().filename());
            EXPECT_EQ(left, existed ? std::vector<std::string>{"ziel"} : std::vector<std::string>{});
        }
    }
}

// A target the user may write in a folder the user may not (its own, or as
// nobody one of root's): the result goes through the temporary folder, so a
// stop or a file size limit while the run works leaves the target as it was,
// where once Ctrl+C left 176 MB of partial content in a 50 MB target. Where
// the temporary folder takes nothing either, the run refuses and names
// --in-place, which then writes the target directly.
TEST(CliPermissions, TargetInAFolderNotToBeWrittenStaysWholeUntilTheResultIs)
{
    const bool root = ::geteuid() == 0;
    enum class Stop { Signal, SizeLimit, None };
    struct Case {
        const char* name;
        Stop stop;
        int signal;
        bool tmpWritable;
        bool inPlace;
        int code;
    };
    const Case cases[] = {
        {"SIGINT while it works", Stop::Signal, SIGINT, true, false, 130},
        {"SIGTERM while it works", Stop::Signal, SIGTERM, true, false, 143},
        {"SIGHUP while it works", Stop::Signal, SIGHUP, true, false, 129},
        {"a file size limit", Stop::SizeLimit, 0, true, false, 9},
        {"nowhere to stage", Stop::None, 0, false, false, 7},
        {"nowhere to stage, --in-place", Stop::None, 0, false, true, 0},
        {"staged and copied over", Stop::None, 0, true, false, 0},
    };
    const Bytes plain = PatternBytes(1 << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        ASSERT_EQ(::mkdir((dir / "d").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((dir / "tmp").c_str(), 0777), 0);
        WriteFile(dir / "quelle", plain);
        WriteFile(dir / "d/ziel", "alt");
        ::chmod((dir / "quelle").c_str(), 0644);
        ::chmod((dir / "d/ziel").c_str(), 0666);
        ::chmod((dir / "tmp").c_str(), c.tmpWritable ? 0777 : 0555);
        ::chmod((dir / "d").c_str(), 0555);
        std::optional<FifoFeeder> feeder;
        std::string source = dir / "quelle";
        if (c.stop == Stop::Signal) {
            ASSERT_EQ(::mkfifo((dir / "rohr").c_str(), 0666), 0);
            ::chmod((dir / "rohr").c_str(), 0666);
            feeder.emplace(dir / "rohr", Bytes(1 << 16), FifoFeeder::kEndless);
            source = dir / "rohr";
        }
        CliCall call;
        call.args = {"encrypt", "--force", "-a", "rc4", source, dir / "d/ziel"};
        if (c.inPlace) call.args.insert(call.args.begin() + 1, "--in-place");
        call.env = kKeyEnv;
        call.env["TMPDIR"] = dir / "tmp";
        if (c.stop == Stop::SizeLimit) call.fileSizeLimit = 256 << 10;
        if (root) {
            std::filesystem::copy_file(kCliPath, dir / "zarvelo-cli");
            ::chmod((dir / "zarvelo-cli").c_str(), 0755);
            call.program = dir / "zarvelo-cli";
            call.asNobody = true;
        }
        CliResult r;
        if (c.stop == Stop::Signal) {
            CliProcess cli(call);
            ASSERT_TRUE(feeder->WaitWritten(8 << 20)) << "the program does not read its source";
            cli.Signal(c.signal);
            r = cli.Wait();
            feeder.reset();
        } else {
            r = RunCli(call);
        }
        ::chmod((dir / "d").c_str(), 0755);
        ::chmod((dir / "tmp").c_str(), 0755);

        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.code == 0) {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(ReadFile(dir / "d/ziel"), Rc4Of("geheim", plain));
        } else {
            EXPECT_EQ(Text(ReadFile(dir / "d/ziel")), "alt");
        }
        if (c.stop == Stop::Signal) {
            EXPECT_EQ(r.err, std::string(messages::kStatusCancelled) + "\n");
        }
        if (c.stop == Stop::SizeLimit) {
            EXPECT_NE(r.err.find("Konnte Zieldatei nicht schreiben! " + (dir / "d/ziel") + ": Die Datei ist zu groß"),
                      std::string::npos)
                << r.err;
        }
        if (c.code == 7) {
            EXPECT_EQ(r.err, std::string(kFailed) + "\nzarvelo-cli: Die Zieldatei " + (dir / "d/ziel") +
                                 " lässt sich nur an Ort und Stelle überschreiben: in ihrem Ordner darf keine neue "
                                 "Datei entstehen, und der temporäre Ordner nimmt das Ergebnis nicht auf. --in-place "
                                 "überschreibt sie unmittelbar; bricht der Lauf dann ab, ist ihr alter Inhalt "
                                 "verloren.\n");
        }
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(dir / "d")) left.push_back(e.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{"ziel"});
        EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp")) << "the staged result is left";
    }
}

}  // namespace

}  // namespace zarvelo::test

namespace zarvelo::test {

// A target that names the process's own standard output is written through
// descriptor 1, as "-" is: `>> log` appends, -f or not, and no new file is
// renamed over what the shell opened.
TEST(CliStandardOutputByName, IsWrittenThroughDescriptorOne)
{
    const Bytes plain = PatternBytes(5000);
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "/dev/../dev/stdout"}) {
        for (const bool force : {false, true}) {
            SCOPED_TRACE(std::string(name) + (force ? " -f" : ""));
            TempDir dir;
            WriteFile(dir / "quelle", plain);
            WriteFile(dir / "log", std::string("log\n"));
            CliCall call;
            call.args = {"encrypt", "-q", "-a", "rc4", dir / "quelle", name};
            if (force) call.args.insert(call.args.begin() + 1, "-f");
            call.env = kKeyEnv;
            call.stdoutFd = OpenOrDie(dir / "log", O_WRONLY | O_APPEND);
            const CliResult r = RunCli(call);
            ::close(call.stdoutFd);
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(Text(ReadFile(dir / "log")), "log\n" + Text(Rc4Of("geheim", plain)));
            EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"log", "quelle"}));
        }
    }
}

TEST(CliRecursive, WithoutATargetDirectoryIsRefused)
{
    TempDir dir;
    ::mkdir((dir / "ordner").c_str(), 0755);
    CliCall call;
    call.args = {"encrypt", "-r", "-a", "idea", dir / "ordner", dir / "ziel"};
    call.env = kKeyEnv;
    const CliResult r = RunCli(call);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--recursive gilt nur mit --target-directory"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(dir / "ziel"));
}

}  // namespace zarvelo::test

namespace zarvelo::test {

// Links that would carry a target elsewhere: one to nothing, one planted in a
// shared folder by another user, and in a batch one to a device. Each needs
// --force; a link of the folder's owner is followed as before.
TEST(CliLinks, DanglingPlantedAndDeviceLinksNeedForce)
{
    if (::geteuid() != 0) GTEST_SKIP() << "planting another user's link needs root";
    struct Case {
        const char* name;
        bool force;
        int code;
        bool batch = false;
    };
    const Case cases[] = {
        {"dangling link in one's own folder", false, 7},
        {"dangling link in one's own folder, --force", true, 0},
        {"another user's link in a sticky folder", false, 7},
        {"another user's link in a sticky folder, --force", true, 0},
        {"the folder owner's link in a sticky folder", true, 0},
        {"link to a device in a batch's output folder", false, 14, true},
        {"link to a device in a batch's output folder, --force", true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "quelle", "geheime Zeilen");
        ASSERT_EQ(::mkdir((dir / "geteilt").c_str(), 0777), 0);
        ::chmod((dir / "geteilt").c_str(), 01777);
        const std::string name(c.name);
        const std::string link = c.batch ? dir / "geteilt/quelle.rc4" : dir / "geteilt/ziel";
        std::string pointsTo = dir / "heim/geplant";
        ::mkdir((dir / "heim").c_str(), 0700);
        if (c.batch) pointsTo = "/dev/null";
        if (name.starts_with("the folder owner's")) {
            WriteFile(pointsTo, "alt");
            ASSERT_EQ(::chown((dir / "geteilt").c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(::symlink(pointsTo.c_str(), link.c_str()), 0);
        if (name.find("owner's") != std::string::npos || name.starts_with("another")) {
            ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
        }
        CliCall call;
        call.env = kKeyEnv;
        call.args = c.batch ? std::vector<std::string>{"encrypt", "-q", "-a", "rc4", "-t", dir / "geteilt", dir / "quelle"}
                            : std::vector<std::string>{"encrypt", "-q", "-a", "rc4", dir / "quelle", link};
        if (c.force) call.args.insert(call.args.begin() + 1, "--force");
        const CliResult r = RunCli(call);
        EXPECT_EQ(r.code, c.code) << r.err;
        if (!c.batch) {
            EXPECT_EQ(Exists(pointsTo) && ReadFile(pointsTo) == Rc4Of("geheim", ReadFile(dir / "quelle")), c.code == 0);
        }
        struct stat st {};
        EXPECT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
        if (c.code == 14) {
            EXPECT_NE(r.err.find("Die Zieldatei " + link + " gibt es schon; --force"), std::string::npos) << r.err;
        }
    }
}

}  // namespace zarvelo::test
