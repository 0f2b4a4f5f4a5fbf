// The command line's front end on arbitrary argument lists: CLI11's
// parsing, the checks of the call, the reading of the key file, and the
// run with its refusals and the key's conversion. The run is stopped where
// its work would begin, so no transform takes place and no file is written;
// the folders that -t makes are removed after each input. Every word names a file in a directory of a
// few known files, for no word may hold a '/'.
//
// Input: byte 0 says whether ZARVELO_KEY is set (bit 0); the rest are the
// words, separated by NUL bytes.
//
// Properties: no crash; the exit code is one of the table's; a run gets as
// far as its work only with an algorithm, a source and a target, never
// after a wrong call, and the program then tells of the stop: a single run
// ends with 1, a batch with its summary (0, or 14 where sources failed on
// their own). Give the corpus directories
// as absolute paths: the fuzzer works in a directory of its own.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/run/exit_codes.h"
#include "cli/front_end.h"
#include "cli/stop_signal.h"
#include "core/run/run.h"
#include "fuzz/fuzz_support.h"

namespace {

// Transforms asked for; a batch asks from several threads.
std::atomic<int> g_runs = 0;
// The fuzzer's standard error, kept while the program's own goes nowhere.
int g_stderr = -1;
zarvelo::fuzz::MemFile g_stdout;

void Require(bool holds, const char* what)
{
    if (!holds) ::dup2(g_stderr, STDERR_FILENO);
    zarvelo::fuzz::Check(holds, what);
}

// The files every input starts from: a key file, an empty file, a source and
// an empty folder.
constexpr const char* kFixtures[] = {"k", "e", "s", "d"};

// -t makes its target folder before it asks for a run. Left in place, the
// folders of one input would change what later ones do, and would stay
// behind in /tmp when the fuzzer ends.
void RemoveWhatTheCallMade()
{
    namespace fs = std::filesystem;
    std::vector<fs::path> made;
    for (const auto& entry : fs::directory_iterator("."))
        if (std::find(std::begin(kFixtures), std::end(kFixtures), entry.path().filename()) == std::end(kFixtures))
            made.push_back(entry.path());
    for (const auto& path : made) fs::remove_all(path);
    for (const auto& entry : fs::directory_iterator("d")) fs::remove_all(entry.path());
}

void WriteText(const char* path, const char* text)
{
    FILE* f = std::fopen(path, "w");
    zarvelo::fuzz::Check(f && std::fputs(text, f) >= 0 && std::fclose(f) == 0, "making the fuzzer's files");
}

// The run with its refusals and its key, stopped where its work would begin.
zarvelo::RunOutcome StoppedBeforeItsWork(const zarvelo::RunRequest& request, const zarvelo::TransformOptions& options,
                                         const zarvelo::RunEvents& given)
{
    zarvelo::RunEvents events;
    events.workBegins = [&request, &given] {
        if (given.workBegins) given.workBegins();
        ++g_runs;
        Require(request.algorithm.has_value() || request.judge, "a run works with an algorithm");
        Require(request.source.IsDescriptor() || !request.source.path.empty(), "a run has a source");
        Require(request.target.IsDescriptor() || !request.target.path.empty(), "a run has a target");
        return false;
    };
    return zarvelo::ExecuteRun(request, options, events);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A directory of its own with a key file, an empty file, a source and a
    // directory; standard input empty; no terminal to prompt on.
    static char dir[] = "/tmp/zarvelo-fuzz-XXXXXX";
    zarvelo::fuzz::Check(::mkdtemp(dir) && ::chdir(dir) == 0, "entering the fuzzer's directory");
    std::atexit([] {
        // Leaving the folder before removing it; nothing to do if that fails.
        if (::chdir("/") != 0) {}
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    });
    WriteText("k", "geheim\r\nzweite Zeile\n");
    WriteText("e", "");
    WriteText("s", "Klartext");
    ::mkdir("d", 0700);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::close(null);
    g_stderr = ::dup(STDERR_FILENO);
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
    if (tty >= 0) {
        ::ioctl(tty, TIOCNOTTY);
        ::close(tty);
    }
    // The fuzzer times each input with SIGALRM, which the program takes as a
    // request to stop: its first alarm would stop every later input, its
    // second end the fuzzer. The program leaves a signal alone that was
    // ignored when it started, so it starts here with SIGALRM ignored; the
    // fuzzer then puts its own handler in (it does so only over the default).
    std::signal(SIGALRM, SIG_IGN);
    zarvelo::cli::InstallStopHandlers();
    std::signal(SIGALRM, SIG_DFL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return -1;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (text.find('/') != std::string::npos) return -1;
    std::vector<std::string> words = {"zarvelo-cli"};
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\0', at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (words.size() > 17) return -1;
    if (data[0] & 1)
        ::setenv("ZARVELO_KEY", "Schlüssel", 1);
    else
        ::unsetenv("ZARVELO_KEY");

    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    g_runs = 0;
    // What the program says on standard error would fill the log: it goes
    // to /dev/null. Standard output is kept, to tell help from a run.
    std::fflush(stderr);
    ::dup2(STDIN_FILENO, STDERR_FILENO);
    zarvelo::fuzz::Check(::ftruncate(g_stdout.fd(), 0) == 0, "emptying the captured standard output");
    ::lseek(g_stdout.fd(), 0, SEEK_SET);
    ::dup2(g_stdout.fd(), STDOUT_FILENO);
    const int code = zarvelo::cli::CommandLineMain(static_cast<int>(words.size()), argv.data(), StoppedBeforeItsWork);
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(g_stderr, STDERR_FILENO);
    RemoveWhatTheCallMade();
    const bool printed = ::lseek(g_stdout.fd(), 0, SEEK_END) > 0;

    bool known = false;
    for (const auto& row : zarvelo::kExitCodeTexts) known = known || row.code == code;
    Require(known, "the exit code is one of the table's");
    // A call with -t runs one file for each of its sources.
    Require(g_runs < static_cast<int>(words.size()), "one run per source at most");
    // The help and the version end with 0 too, printed, without a run; a
    // batch prints nothing on standard output.
    if (code == 0) Require(!(g_runs >= 1 && printed), "success: silent runs, or the help or the version");
    // A run stopped before its work is a failure of its own for a single
    // run; a batch does not count its stopped files as failed.
    if (g_runs > 0)
        Require(code == zarvelo::kExitFailure || code == zarvelo::kExitDone ||
                    code == zarvelo::kExitSomeFailed,
                "a run stopped before its work ends with 1, or a batch with its summary");
    if (code == 2) Require(g_runs == 0, "a wrong call starts no run");
    return 0;
}
