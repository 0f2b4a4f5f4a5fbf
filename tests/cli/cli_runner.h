#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace zarvelo::test {

// The program under test, built next to this suite.
inline const std::string kCliPath = ZARVELO_CLI;

// One run of zarvelo-cli. The child gets only the environment given here
// (besides PATH), its own session and so no terminal to ask for a key on,
// unless it runs on a pseudo-terminal (RunOnPty).
struct CliCall {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string input;  // written to standard input through a pipe
    int stdinFd = -1;   // or this descriptor as standard input
    int stdoutFd = -1;  // this descriptor as standard output instead of a pipe
    std::string program = kCliPath;
    bool asNobody = false;  // through setpriv, as user and group 65534
    // Ignored when the program starts, as nohup ignores SIGHUP and a shell
    // SIGINT for a background job; every other signal has its default.
    std::vector<int> ignoredSignals;
    long fileSizeLimit = 0; // bytes, through prlimit, as `ulimit -f` sets it; 0: none
};

struct CliResult {
    bool exited = false;  // false: killed by a signal
    int code = -1;        // exit code, or the signal that killed it
    bool coreDumped = false;
    std::string out;
    std::string err;
};

CliResult RunCli(const CliCall& call);

// A child started with its standard output and error captured; standard
// input is `stdinFd` or /dev/null. For runs a test interrupts.
class CliProcess {
public:
    explicit CliProcess(const CliCall& call);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    void Signal(int signal) const;
    // Reads standard error until `text` has appeared `count` times in it;
    // false when the child ended or a minute passed before.
    bool WaitForError(const std::string& text, int count = 1,
                      std::chrono::milliseconds timeout = std::chrono::minutes(1));
    const std::string& errorSoFar() const { return errSoFar_; }
    CliResult Wait();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string errSoFar_;
};

// zarvelo-cli with a pseudo-terminal as its controlling terminal and as
// standard input, output and error. `asJob`: as a shell with job control
// runs it, in a process group of its own in the foreground, below a parent
// in the terminal's session; only then does Ctrl+Z (SIGTSTP) stop it,
// since the kernel does not stop an orphaned process group.
class PtyProcess {
public:
    PtyProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               bool asJob = false);
    ~PtyProcess();
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    // Reads until `text` has appeared `count` times in all output so far.
    bool WaitFor(const std::string& text, int count = 1,
                 std::chrono::milliseconds timeout = std::chrono::minutes(1));
    void Type(const std::string& text) const;
    void Signal(int signal) const;
    // Reads to the end and reaps the child.
    CliResult Wait();
    // The terminal's local modes as the program left them.
    unsigned LocalModes() const;
    void SetLocalModes(unsigned modes) const;
    // The terminal's foreground process group: the job, with asJob.
    pid_t ForegroundGroup() const;
    const std::string& transcript() const { return transcript_; }

private:
    enum class ReadResult { Data, Timeout, End };
    ReadResult ReadSome(int timeoutMs);

    pid_t pid_ = -1;
    int master_ = -1;
    std::string transcript_;
};

}  // namespace zarvelo::test
