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
#include <span>
#include <thread>

#include "ciphers/rc4.h"
#include "core/chunk_stream.h"
#include "core/texts.h"
#include "tests/cli/cli_runner.h"
#include "tests/test_support.h"

namespace zarvelo::test {

namespace {

const std::map<std::string, std::string> kKeyEnv = {{"ZARVELO_KEY", "geheim"}};
constexpr const char* kFailed = "Ausführung war NICHT erfolgreich!!!";

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// What RC4 makes of `data` under the key bytes `key`: the expected target.
Bytes Rc4Of(const std::string& key, Bytes data)
{
    Rc4State state{};
    Rc4SetKey(state, std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
    Rc4Crypt(state, data.data(), data.data(), data.size());
    return data;
}

std::vector<std::string> SortedEntries(const TempDir& dir)
{
    auto names = dir.Entries();
    std::sort(names.begin(), names.end());
    return names;
}

int OpenOrDie(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    return fd;
}

// Feeds a FIFO from a thread, like a producer at the other end of a pipe:
// `chunks` chunks (0: until Finish), with a pause after each.
class FifoFeeder {
public:
    FifoFeeder(std::string path, std::size_t chunk, std::size_t chunks, std::chrono::milliseconds pause)
        : path_(std::move(path))
    {
        ::signal(SIGPIPE, SIG_IGN);
        thread_ = std::thread([=, this] {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) return;
            Notify([this] { opened_ = std::chrono::steady_clock::now(); });
            // Writes that wait for room in slices, so that Stop is seen even
            // while the reader has stopped reading.
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
            const std::string bytes(chunk, '\0');
            for (std::size_t i = 0; !stop_ && (chunks == 0 || i < chunks); ++i) {
                std::size_t done = 0;
                while (done < bytes.size() && !stop_) {
                    pollfd room{fd, POLLOUT, 0};
                    if (::poll(&room, 1, 10) == 0) continue;
                    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                    if (n < 0) break;
                    done += static_cast<std::size_t>(n);
                    Notify([&] { written_ += static_cast<std::size_t>(n); });
                }
                if (done < bytes.size()) break;
                std::unique_lock lock(mutex_);
                changed_.wait_for(lock, pause, [this] { return stop_.load(); });
            }
            ::close(fd);
        });
    }

    ~FifoFeeder()
    {
        Stop();
        // Releases a writer still waiting in open() for a reader that never
        // came. Closed before the join: held open, it let a writer that was
        // between two writes when the program ended block on a full pipe for
        // ever.
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        if (thread_.joinable()) thread_.join();
    }

    // Ends the feed: the reader sees the end of its input.
    void Finish()
    {
        Stop();
        thread_.join();
    }

    // Waits until `bytes` have gone into the pipe; false after a minute without.
    bool WaitWritten(std::size_t bytes)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return written_ >= bytes; });
    }

    // When the reader took the FIFO; none while it has not yet. The reader
    // opened it before this moment.
    std::optional<std::chrono::steady_clock::time_point> WaitOpened()
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kPatience, [&] { return opened_.has_value(); });
        return opened_;
    }

private:
    static constexpr auto kPatience = std::chrono::seconds(60);

    template <class Change>
    void Notify(Change change)
    {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }
    void Stop()
    {
        Notify([this] { stop_ = true; });
    }

    std::string path_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> stop_{false};
    std::size_t written_ = 0;
    std::optional<std::chrono::steady_clock::time_point> opened_;
    std::thread thread_;
};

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
            CliResult r = Cli({"encrypt", "-a", algorithm, dir / "klar", dir / "geheim"});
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
            r = Cli({"decrypt", "-a", algorithm, dir / "geheim", dir / "zurueck"});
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
        call.args = {"encrypt", "-a", "rc4", dir / "klar", dir / "ziel"};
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

// --- failures: exit code, message, and no harm done ----------------------

TEST(CliFailure, ExitCodeAndMessagePerKindAndTargetUntouched)
{
    struct Case {
        const char* name;
        int code;
        std::string message;
        // Adjusts the default call: encrypt -a rc4 QUELLE ZIEL with a key in
        // the environment, ZIEL holding "alt". False: not possible here.
        std::function<bool(TempDir&, CliCall&)> setup;
    };
    auto setSource = [](CliCall& c, const std::string& s) { c.args[3] = s; };
    auto setTarget = [](CliCall& c, const std::string& t) { c.args[4] = t; };
    auto setKeyFile = [](CliCall& c, const std::string& path) {
        c.env.clear();
        c.args.insert(c.args.begin() + 1, {"--key-file", path});
    };
    // A container cut short: fewer than 24 bytes hold none.
    auto shortContainer = [](TempDir& d, CliCall& c) {
        WriteFile(d / "kurz", PatternBytes(23));
        c.args = {"decrypt", "-a", "idea", d / "kurz", d / "ziel"};
        return true;
    };
    const Case cases[] = {
        {"missing source", 6, texts::kSourceNotOpened,
         [&](TempDir& d, CliCall& c) { return setSource(c, d / "fehlt"), true; }},
        {"directory as source", 6, texts::kSourceNotOpened,
         [&](TempDir& d, CliCall& c) { return ::mkdir((d / "ordner").c_str(), 0755), setSource(c, d / "ordner"), true; }},
        {"missing target directory", 7, texts::kTargetNotOpened,
         [&](TempDir& d, CliCall& c) { return setTarget(c, d / "fehlt/ziel"), true; }},
        {"directory as target", 7, texts::kTargetNotOpened,
         [&](TempDir& d, CliCall& c) { return ::mkdir((d / "ordner").c_str(), 0755), setTarget(c, d / "ordner"), true; }},
        {"same path", 3, texts::kSameFile, [&](TempDir& d, CliCall& c) { return setTarget(c, d / "quelle"), true; }},
        {"same path but for case", 3, texts::kSameFile,
         [&](TempDir& d, CliCall& c) { return setTarget(c, d / "QUELLE"), true; }},
        {"hard link to the source", 3, texts::kSameFile,
         [&](TempDir& d, CliCall& c) {
             return ::link((d / "quelle").c_str(), (d / "hart").c_str()) == 0 && (setTarget(c, d / "hart"), true);
         }},
        {"symbolic link to the source", 3, texts::kSameFile,
         [&](TempDir& d, CliCall& c) {
             return ::symlink((d / "quelle").c_str(), (d / "weich").c_str()) == 0 && (setTarget(c, d / "weich"), true);
         }},
        {"standard output into the source", 3, texts::kSameFile,
         [&](TempDir& d, CliCall& c) {
             c.stdoutFd = OpenOrDie(d / "quelle", O_WRONLY | O_APPEND);
             return setTarget(c, "-"), true;
         }},
        {"empty key", 4, texts::kEmptyKey,
         [](TempDir&, CliCall& c) { return c.env = {{"ZARVELO_KEY", ""}}, true; }},
        {"empty first line of the key file", 4, texts::kEmptyKey,
         [&](TempDir& d, CliCall& c) { return WriteFile(d / "schluessel", "\r\ngeheim\r\n"), setKeyFile(c, d / "schluessel"), true; }},
        {"missing key file", 4, "Konnte Schlüsseldatei nicht lesen!",
         [&](TempDir& d, CliCall& c) { return setKeyFile(c, d / "fehlt"), true; }},
        {"directory as key file", 4, "Konnte Schlüsseldatei nicht lesen!",
         [&](TempDir& d, CliCall& c) { return setKeyFile(c, d.path()), true; }},
        {"no key and no terminal to ask on", 4, "Kein Schlüssel",
         [](TempDir&, CliCall& c) { return c.env.clear(), true; }},
        {"key outside Windows-1252", 5, texts::kKeyNotWindows1252,
         [](TempDir&, CliCall& c) { return c.env = {{"ZARVELO_KEY", "Pfeil →"}}, true; }},
        {"key that is not UTF-8", 5, texts::kKeyNotWindows1252,
         [&](TempDir& d, CliCall& c) { return WriteFile(d / "schluessel", "\xE4\x80\n"), setKeyFile(c, d / "schluessel"), true; }},
        {"key with a Unicode tag character", 5, texts::kKeyNotWindows1252,
         [&](TempDir& d, CliCall& c) {
             return WriteFile(d / "schluessel", "ab\xF3\xA0\x80\xB0" "c\n"), setKeyFile(c, d / "schluessel"), true;
         }},
        {"container cut short", 10, texts::kNotAContainer, shortContainer},
        {"container cut short, on standard input", 10, texts::kNotAContainer,
         [&](TempDir& d, CliCall& c) {
             c.args = {"decrypt", "-a", "des", "-", d / "ziel"};
             return c.input = Text(PatternBytes(23)), true;
         }},
        {"source that cannot be read", 8, texts::kSourceNotRead,
         [&](TempDir& d, CliCall& c) {
             // A descriptor open for writing only: the size is known, every read fails.
             c.stdinFd = OpenOrDie(d / "quelle", O_WRONLY);
             return setSource(c, "-"), true;
         }},
        {"output that cannot be written", 9, texts::kTargetNotWritten,
         [&](TempDir&, CliCall& c) {
             c.stdoutFd = OpenOrDie("/dev/null", O_RDONLY);
             return setTarget(c, "-"), true;
         }},
        {"full device as target", 9, texts::kTargetNotWritten,
         [&](TempDir& d, CliCall& c) {
             // A private node of the full device; making one needs root.
             if (::mknod((d / "voll").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) return false;
             return setTarget(c, d / "voll"), true;
         }},
    };

    const Bytes source = PatternBytes(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "quelle", source);
        WriteFile(dir / "ziel", "alt");
        CliCall call;
        call.args = {"encrypt", "-a", "rc4", dir / "quelle", dir / "ziel"};
        call.env = kKeyEnv;
        if (!c.setup(dir, call)) {
            std::cout << "[ SKIPPED  ] " << c.name << ": not possible without root\n";
            continue;
        }
        const auto before = SortedEntries(dir);
        const CliResult r = RunCli(call);
        if (call.stdinFd >= 0) ::close(call.stdinFd);
        if (call.stdoutFd >= 0) ::close(call.stdoutFd);

        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_TRUE(r.err.starts_with(std::string(kFailed) + "\n")) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Text(ReadFile(dir / "ziel")), "alt");
        EXPECT_EQ(ReadFile(dir / "quelle"), source);
        EXPECT_EQ(SortedEntries(dir), before);
        struct stat st {};
        if (Exists(dir / "voll")) {
            EXPECT_TRUE(::stat((dir / "voll").c_str(), &st) == 0 && S_ISCHR(st.st_mode));
        }
    }
}

TEST(CliUsage, RefusedBeforeAnythingIsTouched)
{
    TempDir dir;
    const std::string source = dir / "quelle", target = dir / "ziel", keyFile = dir / "schluessel";
    WriteFile(source, "klar");
    WriteFile(keyFile, "geheim\n");
    const std::vector<std::vector<std::string>> calls = {
        {},
        {"verschluesseln", source, target},
        {"encrypt"},
        {"encrypt", source},
        {"encrypt", source, target, "noch-eins"},
        {"encrypt", "-a", "aes", source, target},
        {"encrypt", "-a", "rc4", "-a", "des", source, target},
        {"encrypt", source, target, "-a"},
        {"encrypt", "--key-file", keyFile, "--key-file", keyFile, source, target},
        {"encrypt", "--key-file", "-", "-", target},  // both want standard input
        {"-a", "rc4", "encrypt", source, target},
        {"decrypt", "--force=ja", source, target},
        // No option takes the key, and a refusal never repeats it.
        {"encrypt", "--key=Geheimwort", source, target},
        {"encrypt", "--key", "Geheimwort", source, target},
        {"encrypt", "-pGeheimwort", source, target},
        {"encrypt", source, target, "--password", "Geheimwort"},
    };
    const auto before = SortedEntries(dir);
    for (const auto& args : calls) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        const CliResult r = Cli(args);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_TRUE(r.err.starts_with("zarvelo-cli: ")) << r.err;
        EXPECT_EQ(r.err.find("Geheimwort"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(SortedEntries(dir), before);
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
    for (const char* line : {"\n    0  ", "\n    2  ", "\n    3  ", "\n    4  ", "\n    5  ", "\n    6  ", "\n    7  ",
                             "\n    8  ", "\n    9  ", "\n   10  ", "\n  130  ", "\n  143  "})
        EXPECT_NE(r.out.find(line, table), std::string::npos) << "missing exit code line" << line;
    // The README shows the table as the program prints it.
    const std::string readme = Text(ReadFile(ZARVELO_README));
    const auto copy = readme.find("```\nRückgabewerte:\n");
    ASSERT_NE(copy, std::string::npos) << "no exit code table in the README";
    const auto copyEnd = readme.find("```\n", copy + 4);
    std::string printed = r.out.substr(table);
    while (printed.ends_with("\n\n")) printed.pop_back();
    EXPECT_EQ(readme.substr(copy + 4, copyEnd - copy - 4), printed);

    // The program's help says where the commands' options are.
    EXPECT_NE(r.out.find("zarvelo-cli encrypt --help"), std::string::npos) << r.out;

    for (const char* command : {"encrypt", "decrypt"}) {
        r = Cli({command, "--help"});
        EXPECT_EQ(r.code, 0);
        for (const char* option :
             {"-a,--algorithm ALGORITHMUS", "-k,--key-file DATEI", "-f,--force", "-q,--no-progress", "QUELLE"})
            EXPECT_NE(r.out.find(option), std::string::npos) << command << " " << option;
    }

    for (const char* flag : {"--version", "-V"}) {
        r = Cli({flag});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, "zarvelo-cli " ZARVELO_VERSION "\n");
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
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"encrypt", "--help"}, {"decrypt", "--help"}}) {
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

TEST(CliTerminal, EncryptedBytesGoToATerminalOnlyWhenForced)
{
    TempDir dir;
    WriteFile(dir / "klar", "ein kurzer Text");
    {
        PtyProcess pty({"encrypt", "-a", "rc4", dir / "klar", "-"}, kKeyEnv);
        const CliResult r = pty.Wait();
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.out.find("--force"), std::string::npos) << r.out;
    }
    for (const char* force : {"--force", "-f"}) {
        PtyProcess pty({"encrypt", "-a", "rc4", force, dir / "klar", "-"}, kKeyEnv);
        const CliResult r = pty.Wait();
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.code, 0) << force << ": " << r.out;
    }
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
        ASSERT_TRUE(pty.WaitFor("Schlüssel: ", 2)) << pty.transcript();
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

TEST(CliTerminal, KeyPromptRefusesTwoDifferentKeysAndStopsOnCtrlC)
{
    TempDir dir;
    WriteFile(dir / "klar", "klar");
    {
        PtyProcess pty({"encrypt", dir / "klar", dir / "geheim"}, {});
        ASSERT_TRUE(pty.WaitFor("Schlüssel: ")) << pty.transcript();
        pty.Type("eins\n");
        ASSERT_TRUE(pty.WaitFor("Schlüssel: ", 2)) << pty.transcript();
        pty.Type("zwei\n");
        const CliResult r = pty.Wait();
        EXPECT_EQ(r.code, 4);
        EXPECT_NE(r.out.find("stimmen nicht überein"), std::string::npos) << r.out;
    }
    {
        PtyProcess pty({"encrypt", dir / "klar", dir / "geheim"}, {});
        ASSERT_TRUE(pty.WaitFor("Schlüssel: ")) << pty.transcript();
        pty.Type("\x03");  // the terminal's interrupt character
        const CliResult r = pty.Wait();
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.code, 130);
        EXPECT_TRUE(pty.LocalModes() & ECHO) << "echo not restored";
    }
    EXPECT_FALSE(Exists(dir / "geheim"));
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
            ASSERT_EQ(::mkfifo((dir / "rohr").c_str(), 0600), 0);
            source = dir / "rohr";
            feeder.emplace(source, std::size_t{1} << 20, 0, std::chrono::milliseconds(50));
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
        ASSERT_EQ(::mkfifo((dir / "rohr").c_str(), 0600), 0);
        if (c.existingTarget) WriteFile(dir / "ziel", "alt");
        const auto before = SortedEntries(dir);

        CliCall call;
        call.args = {c.command, "-a", c.algorithm, dir / "rohr", dir / "ziel"};
        call.env = kKeyEnv;
        CliProcess cli(call);
        // An endless source: the run is still going whenever the signal comes.
        FifoFeeder feeder(dir / "rohr", 1 << 16, 0, std::chrono::milliseconds(0));
        ASSERT_TRUE(feeder.WaitWritten(std::size_t{8} << 20)) << "the program does not read its source";
        cli.Signal(c.signal);
        const CliResult r = cli.Wait();

        EXPECT_TRUE(r.exited) << "killed by signal " << r.code;
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.err, std::string(texts::kStatusCancelled) + "\n");
        EXPECT_EQ(SortedEntries(dir), before);
        if (c.existingTarget) {
            EXPECT_EQ(Text(ReadFile(dir / "ziel")), "alt");
        }
    }
}

TEST(CliSignal, SecondSignalEndsARunStuckOnItsInput)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "rohr").c_str(), 0600), 0);
    WriteFile(dir / "ziel", "alt");
    const auto before = SortedEntries(dir);
    CliCall call;
    call.args = {"encrypt", "-a", "idea", dir / "rohr", dir / "ziel"};
    call.env = kKeyEnv;
    CliProcess cli(call);
    // Three of the core's chunks, then a producer that holds the pipe open
    // and sends nothing.
    FifoFeeder feeder(dir / "rohr", 3 * detail::kChunk, 1, std::chrono::minutes(10));
    ASSERT_TRUE(feeder.WaitWritten(3 * detail::kChunk));
    cli.Signal(SIGINT);
    // Two signals still pending at once would count as one.
    ASSERT_TRUE(WaitSignalTaken(cli.pid(), SIGINT)) << "the first signal is not taken";
    cli.Signal(SIGINT);
    const CliResult r = cli.Wait();

    // Ended by the first signal once the core looks at it while waiting, or
    // else killed by the second; either way nothing is left behind.
    EXPECT_TRUE((r.exited && r.code == 130) || (!r.exited && r.code == SIGINT)) << r.exited << " " << r.code;
    EXPECT_EQ(SortedEntries(dir), before);
    EXPECT_EQ(Text(ReadFile(dir / "ziel")), "alt");
}

// --- rights --------------------------------------------------------------

TEST(CliPermissions, RefusesWhatTheUserMayNotReadOrWrite)
{
    // Root may read and write anything; the program then runs as nobody,
    // from a copy that nobody can reach.
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        int code;
        std::function<void(TempDir&, CliCall&)> setup;
    };
    const Case cases[] = {
        {"unreadable source", 6, [](TempDir& d, CliCall&) { ::chmod((d / "quelle").c_str(), 0); }},
        {"read-only target", 7, [](TempDir& d, CliCall&) { ::chmod((d / "ziel").c_str(), 0444); }},
        {"read-only directory", 7,
         [](TempDir& d, CliCall& c) {
             ::mkdir((d / "nur-lesen").c_str(), 0555);
             c.args[4] = d / "nur-lesen/ziel";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        WriteFile(dir / "quelle", "klar");
        WriteFile(dir / "ziel", "alt");
        ::chmod((dir / "quelle").c_str(), 0644);
        ::chmod((dir / "ziel").c_str(), 0644);
        CliCall call;
        call.args = {"encrypt", "-a", "rc4", dir / "quelle", dir / "ziel"};
        call.env = kKeyEnv;
        if (root) {
            std::filesystem::copy_file(kCliPath, dir / "zarvelo-cli");
            ::chmod((dir / "zarvelo-cli").c_str(), 0755);
            call.program = dir / "zarvelo-cli";
            call.asNobody = true;
        }
        c.setup(dir, call);
        const auto before = SortedEntries(dir);
        const CliResult r = RunCli(call);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_TRUE(r.err.starts_with(kFailed)) << r.err;
        EXPECT_EQ(SortedEntries(dir), before);
        ::chmod((dir / "ziel").c_str(), 0644);
        EXPECT_EQ(Text(ReadFile(dir / "ziel")), "alt");
    }
}

}  // namespace

}  // namespace zarvelo::test
