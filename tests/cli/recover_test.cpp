// zarvelo-cli recover: keys found from masks and word lists in containers of
// the old program's generator and of ours, the lines and exit codes, files
// that are none, and a search stopped with Ctrl+C and taken up with --skip.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "recover/candidates.h"
#include "tests/cli/cli_runner.h"
#include "tests/recover/made_containers.h"
#include "tests/test_support.h"

namespace zarvelo::test {

namespace {


const std::string kLetter =
    "Sehr geehrte Frau M\xC3\xBCller,\n\nanbei sende ich Ihnen die Unterlagen f\xC3\xBCr die Sitzung am "
    "Donnerstag. Bitte pr\xC3\xBC" "fen Sie die Zahlen der Abrechnung, bevor wir sie weitergeben.\n";

// Encrypts `plain` into `path` with the key text (Windows-1252), as the old
// program's generator or ours fills the container's free values.
void Encrypt(Algorithm a, const std::string& keyText, const Bytes& plain, const std::string& path, bool oldProgram)
{
    WriteFile(path, Encrypted(oldProgram ? Writer::OldProgram : Writer::Ours, a, keyText, plain));
}

CliResult Cli(std::vector<std::string> args, std::string input = {})
{
    CliCall call;
    call.args = std::move(args);
    call.input = std::move(input);
    return RunCli(call);
}

// Until the process has its handler for `signal`: a signal sent before
// would end it as the default does.
bool WaitHandlerInstalled(pid_t pid, int signal)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    const std::uint64_t bit = std::uint64_t{1} << (signal - 1);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("SigCgt:") && (std::stoull(line.substr(7), nullptr, 16) & bit)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// One line per file on standard output, in the order given: the key as it
// was typed (shell-quoted where it must be, the umlaut in UTF-8), the
// algorithm where -a auto left it open, "nicht gefunden" for the others.
TEST(CliRecover, PrintsEachFilesKeyOrThatNoneWasFound)
{
    TempDir dir;
    Encrypt(Algorithm::IDEA, "K\xE4s7", Bytes(kLetter.begin(), kLetter.end()), dir / "brief.idea", false);
    Encrypt(Algorithm::Loki91, "K\xE4s7", PatternBytes(500, 3), dir / "alt.bin", true);
    Encrypt(Algorithm::GOST, "Zz99", PatternBytes(100, 4), dir / "anders.bin", true);
    const CliResult r = Cli({"recover", "-m", "K?h?l?d", dir / "brief.idea", dir / "alt.bin", dir / "anders.bin"});
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 12) << r.err;
    EXPECT_EQ(r.out, dir / "brief.idea" + ": Käs7 (IDEA)\n" + dir / "alt.bin" + ": Käs7 (Loki91)\n" +
                         dir / "anders.bin" + ": nicht gefunden\n");

    // With the algorithm given, the line is the file and the key alone.
    const CliResult one = Cli({"recover", "-a", "loki91", "-m", "K?h?l?d", dir / "alt.bin"});
    EXPECT_EQ(one.code, 0) << one.err;
    EXPECT_EQ(one.out, dir / "alt.bin" + ": Käs7\n");
    EXPECT_EQ(one.err, "");
}

TEST(CliRecover, FindsKeysInWordListsFromFilesAndStandardInput)
{
    TempDir dir;
    Encrypt(Algorithm::Blowfish, "Gr\xFC\xDF" "e aus K\xF6ln", PatternBytes(64, 5), dir / "gruss.bf", true);
    Encrypt(Algorithm::RC4, "sommer2019", Bytes(kLetter.begin(), kLetter.end()), dir / "brief.rc4", false);
    WriteFile(dir / "liste", "Hallo\r\nGr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\n\xCE\xA9mega\nwinter\n");
    const CliResult words = Cli({"recover", "-a", "blowfish", "-w", dir / "liste", dir / "gruss.bf"});
    EXPECT_EQ(words.code, 0) << words.err;
    EXPECT_EQ(words.out, dir / "gruss.bf" + ": 'Grüße aus Köln'\n");
    EXPECT_EQ(words.err, "zarvelo-cli: 1 Zeile der Wortliste übersprungen (nicht in Windows-1252 oder länger als 4096 "
                         "Bytes).\n");

    // The rules make "sommer2019" of "sommer", from standard input.
    const CliResult rules = Cli({"recover", "-a", "rc4", "-w", "-", "--rules", dir / "brief.rc4"}, "herbst\nsommer\n");
    EXPECT_EQ(rules.code, 0) << rules.err;
    EXPECT_EQ(rules.out, dir / "brief.rc4" + ": sommer2019\n");
}

// What holds no container is said so per file, and the gravest decides the
// exit code: a file that cannot be opened over one too short.
TEST(CliRecover, RefusesFilesThatHoldNoContainer)
{
    TempDir dir;
    WriteFile(dir / "kurz", "zu kurz");
    const CliResult shortFile = Cli({"recover", "-a", "idea", "-m", "?d", dir / "kurz"});
    EXPECT_EQ(shortFile.code, 10) << shortFile.err;
    EXPECT_EQ(shortFile.out, dir / "kurz" +
                                 ": Quelldatei ist keine verschlüsselte Datei! (kürzer als 24 Bytes, für RC4 "
                                 "kürzer als 64 Bytes)\n");
    const CliResult both = Cli({"recover", "-m", "?d", dir / "kurz", dir / "fehlt"});
    EXPECT_EQ(both.code, 6) << both.err;
    EXPECT_NE(both.out.find(dir / "fehlt" + ": Konnte Quelldatei nicht öffnen! ("), std::string::npos) << both.out;
}

// SIGUSR1 asks for a line of how far the search is, and it goes on; Ctrl+C
// stops at once and says how far it got; --skip with that number goes on
// from the next key, which the resumed search tries first.
TEST(CliRecover, StopsOnCtrlCAndGoesOnWithSkip)
{
    TempDir dir;
    WriteFile(dir / "datei", PatternBytes(4096, 9));
    CliCall call;
    call.args = {"recover", "-a", "blowfish", "-m", "?a?a?a?a?a?a", dir / "datei"};
    CliProcess cli(call);
    ASSERT_TRUE(WaitHandlerInstalled(cli.pid(), SIGUSR1));
    // The handler is there before the search begins, and a signal before
    // that prints nothing: asked again until a line comes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    do {
        cli.Signal(SIGUSR1);
    } while (!cli.WaitForError(" Schlüsseln, ", 1, std::chrono::milliseconds(200)) &&
             std::chrono::steady_clock::now() < deadline);
    const std::regex line("zarvelo-cli: +[0-9]+ %  [0-9.,]+( Mio\\.)? von 735,09 Mrd\\. Schlüsseln, ");
    EXPECT_TRUE(std::regex_search(cli.errorSoFar(), line)) << cli.errorSoFar();
    ASSERT_TRUE(WaitHandlerInstalled(cli.pid(), SIGINT));
    cli.Signal(SIGINT);
    const CliResult r = cli.Wait();
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 130) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, std::regex("Suche abgebrochen nach ([0-9]+) Schlüsseln; weiter mit "
                                                       "--skip ([0-9]+)\\.\n")))
        << r.err;
    EXPECT_EQ(m[1], m[2]);
    EXPECT_NE(r.err.find("Ausführung wurde abgebrochen."), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");

    // The key right after the stop, in a container of the old program's.
    std::string error;
    const auto mask = recover::ParseMask("?a?a?a?a?a?a", error);
    const std::uint64_t next = std::stoull(m[1]);
    std::string key(6, '\0');
    mask->KeyAt(next, reinterpret_cast<std::uint8_t*>(key.data()));
    Encrypt(Algorithm::Blowfish, key, PatternBytes(64, 1), dir / "box", true);
    const CliResult resumed =
        Cli({"recover", "-a", "blowfish", "-m", "?a?a?a?a?a?a", "--skip", std::to_string(next), dir / "box"});
    EXPECT_EQ(resumed.code, 0) << resumed.err;
    EXPECT_NE(resumed.out.find(dir / "box" + ": "), std::string::npos) << resumed.out;
}

// Two machines, each its half: the key is found by the one whose half
// holds it, the other reports it not found, and both tried their share.
TEST(CliRecover, PartsShareTheSpace)
{
    TempDir dir;
    Encrypt(Algorithm::DES, "xq", PatternBytes(40, 2), dir / "box", true);
    const CliResult first = Cli({"recover", "-a", "des", "-m", "?l?l", "--part", "1/2", dir / "box"});
    const CliResult second = Cli({"recover", "-a", "des", "-m", "?l?l", "--part", "2/2", dir / "box"});
    EXPECT_EQ(first.code, 12) << first.err;
    EXPECT_EQ(first.out, dir / "box" + ": nicht gefunden\n");
    EXPECT_EQ(second.code, 0) << second.err;
    // DES reads no key byte's lowest bit: "xp" is the same key as "xq" and comes first.
    EXPECT_EQ(second.out, dir / "box" + ": xp\n");
}

}  // namespace

}  // namespace zarvelo::test
