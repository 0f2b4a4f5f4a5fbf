// zarvelo-cli encrypt|decrypt -t DIR: many files in one call.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "tests/cli/cli_runner.h"
#include "tests/test_support.h"

namespace zarvelo::test {

namespace {

namespace fs = std::filesystem;

// Every call gets its key through the environment, so a file that one call encrypts can be
// decrypted by a later one with no key among its arguments.
const std::map<std::string, std::string> kKey = {{"ZARVELO_KEY", "geheim"}};

CliResult Cli(std::vector<std::string> args)
{
    CliCall call;
    call.args = std::move(args);
    call.env = kKey;
    return RunCli(call);
}

// Appends whole lines until `size` is reached, so the result can run past it: the 46-byte line
// used below for 5 MiB (5242880) is taken 113976 times and gives 5242896 bytes. `line` must not be
// empty unless `size` is 0, or the loop would not end.
std::string Repeated(const std::string& line, std::size_t size)
{
    std::string s;
    while (s.size() < size) s += line;
    return s;
}

// Every file below `root`, as paths relative to it, in order.
std::vector<std::string> Tree(const std::string& root)
{
    std::vector<std::string> files;
    // A missing root counts as an empty tree. The directory iterator would throw here instead of
    // letting the comparison show what is absent.
    if (!fs::exists(root)) return files;
    // Directories are left out, so an empty one goes unnoticed by the comparisons.
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) files.push_back(fs::path(e.path()).lexically_relative(root).string());
    // The iterator promises no order. Expected lists must therefore be written in byte order, as
    // `sources` is below.
    std::sort(files.begin(), files.end());
    return files;
}

// Polls for about 30 seconds (3000 sleeps of 10 ms) and looks once more after the last sleep. A
// timeout is returned, not reported, so that the caller can clean up before it fails.
bool WaitUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 3000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

}  // namespace

TEST(CliBatch, NamesTreesExistingTargetsAndFailures)
{
    TempDir dir;
    fs::create_directories(dir / "quelle/unter/tiefer");
    WriteFile(dir / "quelle/a.txt", "Erste Datei, ein einfacher Text ohne Besonderheiten.\n");
    WriteFile(dir / "quelle/unter/b.txt", Repeated("Zeile um Zeile, mehr als ein Block des Kerns.\n", 5 << 20));
    WriteFile(dir / "quelle/unter/tiefer/c.txt", "Dritte Datei, tief unten im Baum, mit Text darin.\n");
    WriteFile(dir / "einzeln.txt", "Eine Datei außerhalb des Ordners, auch sie mit Text.\n");
    const std::vector<std::string> sources = {"einzeln.txt", "quelle/a.txt", "quelle/unter/b.txt",
                                              "quelle/unter/tiefer/c.txt"};

    // -r keeps the folder's tree below DIR; encryption appends the ending.
    CliResult r = Cli({"encrypt", "-a", "loki91", "-r", "-t", dir / "aus", dir / "quelle", dir / "einzeln.txt"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "4 Dateien verarbeitet, 0 fehlgeschlagen\n");
    std::vector<std::string> encrypted;
    for (const auto& s : sources) encrypted.push_back(s + ".loki91");
    EXPECT_EQ(Tree(dir / "aus"), encrypted);

    // Decryption removes an ending that names the algorithm, found here by -a auto.
    r = Cli({"decrypt", "-a", "auto", "-r", "-t", dir / "zurück", dir / "aus"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<std::string> back;
    for (const auto& s : sources) back.push_back("aus/" + s);
    EXPECT_EQ(Tree(dir / "zurück"), back);
    for (const auto& s : sources) EXPECT_EQ(ReadFile(dir / "zurück/aus/" + s), ReadFile(dir / s)) << s;
    // -a auto finds each file's own algorithm.
    ASSERT_EQ(Cli({"encrypt", "-a", "rc4", "-t", dir / "gemischt", dir / "quelle/a.txt"}).code, 0);
    ASSERT_EQ(Cli({"encrypt", "-a", "gost", "-t", dir / "gemischt", dir / "einzeln.txt"}).code, 0);
    r = Cli({"decrypt", "-a", "auto", "-t", dir / "entmischt", dir / "gemischt/a.txt.rc4",
             dir / "gemischt/einzeln.txt.gost"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "entmischt/a.txt"), ReadFile(dir / "quelle/a.txt"));
    EXPECT_EQ(ReadFile(dir / "entmischt/einzeln.txt"), ReadFile(dir / "einzeln.txt"));
    // An ending of another algorithm stays.
    r = Cli({"decrypt", "-a", "rc4", "-t", dir / "rc4", dir / "aus/einzeln.txt.loki91"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Tree(dir / "rc4"), std::vector<std::string>{"einzeln.txt.loki91"});

    // Existing targets are refused, each on its own, unless --force.
    const Bytes before = ReadFile(dir / "aus/einzeln.txt.loki91");
    r = Cli({"encrypt", "-a", "loki91", "-t", dir / "aus", dir / "einzeln.txt"});
    EXPECT_EQ(r.code, 14);
    EXPECT_NE(r.err.find(dir / "einzeln.txt: Die Zieldatei " + dir / "aus/einzeln.txt.loki91 gibt es schon"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(dir / "aus/einzeln.txt.loki91"), before);
    r = Cli({"encrypt", "-a", "loki91", "--force", "-t", dir / "aus", dir / "einzeln.txt"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(ReadFile(dir / "aus/einzeln.txt.loki91"), before);

    // A failure in the middle is reported with its path; the others go on.
    r = Cli({"encrypt", "-t", dir / "mitte", dir / "quelle/a.txt", dir / "fehlt", dir / "quelle", dir / "einzeln.txt"});
    EXPECT_EQ(r.code, 14);
    // With the system's reason in parentheses, in German where the C library has it.
    EXPECT_NE(r.err.find(dir / "fehlt: Konnte Quelldatei nicht öffnen! ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(dir / "quelle: Quelle ist ein Ordner; -r nimmt Ordner mit.\n"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("2 Dateien verarbeitet, 2 fehlgeschlagen\n")) << r.err;
    EXPECT_EQ(Tree(dir / "mitte"), (std::vector<std::string>{"a.txt.idea", "einzeln.txt.idea"}));
}

// A walk leaves no file out unsaid: a symbolic link to a folder is reported
// as skipped and counted, and a folder it cannot read is reported with its
// path and reason while the others are done. Run as another user where the
// suite is root, who could read the folder.
TEST(CliBatch, WalkReportsLinkedAndUnreadableFoldersAndGoesOn)
{
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    for (const char* folder : {"t", "t/a", "t/zu", "t/b", "anders"}) fs::create_directory(dir / folder);
    WriteFile(dir / "t/a/x", std::string("eins"));
    WriteFile(dir / "t/zu/y", std::string("zwei"));
    WriteFile(dir / "t/b/z", std::string("drei"));
    WriteFile(dir / "anders/w", std::string("vier"));
    for (const char* file : {"t/a/x", "t/zu/y", "t/b/z", "anders/w"}) ::chmod((dir / file).c_str(), 0644);
    for (const char* folder : {"t", "t/a", "t/b", "anders"}) ::chmod((dir / folder).c_str(), 0755);
    ::chmod((dir / "t/zu").c_str(), 0);
    ASSERT_EQ(::symlink("../anders", (dir / "t/verweis").c_str()), 0);
    fs::create_directory(dir / "aus");
    ::chmod((dir / "aus").c_str(), 0777);
    CliCall call;
    call.args = {"encrypt", "-q", "-a", "idea", "-r", "-t", dir / "aus", dir / "t"};
    call.env = kKey;
    if (::geteuid() == 0) {
        fs::copy_file(kCliPath, dir / "zarvelo-cli");
        ::chmod((dir / "zarvelo-cli").c_str(), 0755);
        call.program = dir / "zarvelo-cli";
        call.asNobody = true;
    }
    const CliResult r = RunCli(call);
    ::chmod((dir / "t/zu").c_str(), 0755);
    EXPECT_EQ(r.code, 14) << r.err;
    EXPECT_NE(r.err.find(dir / "t/zu: Konnte Quellordner nicht lesen! (Keine Berechtigung)\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(dir / "t/verweis: Symbolischer Link auf einen Ordner; -r folgt ihm nicht, übersprungen.\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(r.err.ends_with("2 Dateien verarbeitet, 2 fehlgeschlagen\n")) << r.err;
    EXPECT_EQ(Tree(dir / "aus"), (std::vector<std::string>{"t/a/x.idea", "t/b/z.idea"}));
}

// The folders -r makes copy their source folders' permission bits less the
// umask, a read-only one too once its files are written.
TEST(CliBatch, MadeFoldersTakeTheSourceFoldersModeLessTheUmask)
{
    TempDir dir;
    const struct {
        const char* folder;
        mode_t mode, made;
    } cases[] = {{"privat", 0700, 0700}, {"offen", 0775, 0750}, {"lesbar", 0555, 0550}, {"gruppe", 0770, 0750}};
    for (const auto& c : cases) {
        fs::create_directory(dir / c.folder);
        WriteFile(dir / c.folder + "/datei", std::string("Inhalt"));
        ::chmod((dir / c.folder).c_str(), c.mode);
    }
    const mode_t saved = ::umask(027);
    const CliResult r = Cli({"encrypt", "-q", "-a", "idea", "-r", "-t", dir / "aus", dir / "privat", dir / "offen",
                             dir / "lesbar", dir / "gruppe"});
    ::umask(saved);
    EXPECT_EQ(r.code, 0) << r.err;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        struct stat st {};
        ASSERT_EQ(::stat((dir / "aus/" + c.folder).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.made);
        EXPECT_TRUE(Exists(dir / "aus/" + c.folder + "/datei.idea"));
        ::chmod((dir / "aus/" + c.folder).c_str(), 0755);
        ::chmod((dir / c.folder).c_str(), 0755);
    }
}

TEST(CliBatch, CollisionsAreRefusedBeforeAnythingIsWritten)
{
    TempDir dir;
    fs::create_directories(dir / "x");
    WriteFile(dir / "a.txt", "eins");
    WriteFile(dir / "x/a.txt", "zwei");
    WriteFile(dir / "b.txt", "drei");
    CliResult r = Cli({"encrypt", "-t", dir / "aus", dir / "b.txt", dir / "a.txt", dir / "x/a.txt"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(dir / "aus/a.txt.idea: Ziel von " + dir / "a.txt und von " + dir / "x/a.txt"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(Exists(dir / "aus"));

    // A target that is another source: decrypting "b.txt.rc4" beside "b.txt".
    ASSERT_EQ(Cli({"encrypt", "-a", "rc4", dir / "b.txt", dir / "b.txt.rc4"}).code, 0);
    r = Cli({"decrypt", "-a", "rc4", "-t", dir.path(), dir / "b.txt.rc4", dir / "b.txt"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(Text(ReadFile(dir / "b.txt")), "drei");
}

// One key for the whole batch, asked for once there is a file to run: a
// key outside Windows-1252 is said once, not for every file, and a batch
// with nothing to run asks for none.
TEST(CliBatch, TheKeyIsTakenOnceForAllFiles)
{
    TempDir dir;
    std::vector<std::string> args = {"encrypt", "-t", dir / "aus"};
    for (int i = 0; i < 5; ++i) {
        WriteFile(dir / std::to_string(i), "Inhalt");
        args.push_back(dir / std::to_string(i));
    }
    CliCall call;
    call.args = args;
    call.env = {{"ZARVELO_KEY", "Pfeil \xE2\x86\x92"}};
    CliResult r = RunCli(call);
    EXPECT_EQ(r.code, 5) << r.err;
    EXPECT_EQ(r.err, "Ausführung war NICHT erfolgreich!!!\nzarvelo-cli: Der Schlüssel enthält Zeichen außerhalb von "
                     "Windows-1252!\n");
    EXPECT_FALSE(Exists(dir / "aus"));

    // No source to run, and no key anywhere: the sources' failures, not the key's.
    call.args = {"encrypt", "-t", dir / "aus", dir / "fehlt1", dir / "fehlt2"};
    call.env.clear();
    r = RunCli(call);
    EXPECT_EQ(r.code, 14) << r.err;
    EXPECT_EQ(r.err.find("Kein Schlüssel"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("0 Dateien verarbeitet, 2 fehlgeschlagen\n")) << r.err;
}

TEST(CliBatch, CtrlCLeavesFinishedTargetsCompleteAndNothingHalfWritten)
{
    TempDir dir;
    WriteFile(dir / "a.txt", PatternBytes(100000, 3));
    WriteFile(dir / "b.txt", PatternBytes(3000, 4));
    ASSERT_EQ(::mkfifo((dir / "rohr").c_str(), 0600), 0);

    CliCall call;
    call.args = {"encrypt", "-a", "des", "-t", dir / "aus", dir / "a.txt", dir / "b.txt", dir / "rohr"};
    call.env = kKey;
    CliProcess cli(call);
    // An endless pipe keeps the batch going until the signal.
    ::signal(SIGPIPE, SIG_IGN);
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> written{0};
    std::thread feeder([&] {
        const int fd = ::open((dir / "rohr").c_str(), O_WRONLY | O_CLOEXEC);
        const Bytes chunk(1 << 16, 0x5A);
        while (fd >= 0 && !stop) {
            const ssize_t n = ::write(fd, chunk.data(), chunk.size());
            if (n <= 0) break;
            written += std::size_t(n);
        }
        if (fd >= 0) ::close(fd);
    });
    const bool running = WaitUntil([&] {
        return written > (std::size_t{8} << 20) && Exists(dir / "aus/a.txt.des") && Exists(dir / "aus/b.txt.des");
    });
    cli.Signal(SIGINT);
    const CliResult r = cli.Wait();
    stop = true;
    {
        // Frees a writer blocked in open(); closed before the join, so that
        // its writes then fail instead of filling a pipe nobody reads.
        const int fd = ::open((dir / "rohr").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        feeder.join();
    }
    ASSERT_TRUE(running) << r.err;

    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 130) << r.err;
    EXPECT_EQ(r.err, "2 Dateien verarbeitet, 0 fehlgeschlagen\nAusführung wurde abgebrochen.\n");
    EXPECT_EQ(Tree(dir / "aus"), (std::vector<std::string>{"a.txt.des", "b.txt.des"}));
    const CliResult d =
        Cli({"decrypt", "-a", "des", "-t", dir / "zurück", dir / "aus/a.txt.des", dir / "aus/b.txt.des"});
    EXPECT_EQ(d.code, 0) << d.err;
    EXPECT_EQ(ReadFile(dir / "zurück/a.txt"), ReadFile(dir / "a.txt"));
    EXPECT_EQ(ReadFile(dir / "zurück/b.txt"), ReadFile(dir / "b.txt"));
}

}  // namespace zarvelo::test
