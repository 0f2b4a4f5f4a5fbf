/*
 * Starts the command-line program as a child process and gathers its exit status and output for
 * the tests. RunCli does it in one call, CliProcess keeps the child running so that it can be
 * signalled midway, and PtyProcess puts it on a pseudo-terminal. ExecStrings prepares the
 * arguments and environment for all three, and Reap turns the wait status into a CliResult. The
 * first two start through Spawn and drain their pipes through Pump, while PtyProcess forks and
 * reads the terminal itself. Wait() sets pid_ to -1, by which the destructors know that nothing is
 * left to kill and reap.
 */
#include "tests/cli/cli_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zarvelo::test {

namespace {

// Strings for exec, built before the child exists.
struct ExecStrings {
    // The stores own the text and argv and envp point into it, so a copy of this struct would
    // still point into the original.
    std::vector<std::string> argStore;
    std::vector<std::string> envStore;
    std::vector<char*> argv;
    std::vector<char*> envp;

    ExecStrings(const CliCall& call)
    {
        // Each wrapper execs the next, and the limit is inherited. With a limit of 4096 and
        // asNobody the command is prlimit --fsize=4096 -- setpriv --reuid=65534 ... program args.
        if (call.fileSizeLimit > 0) argStore = {"/usr/bin/prlimit", "--fsize=" + std::to_string(call.fileSizeLimit), "--"};
        if (call.asNobody)
            argStore.insert(argStore.end(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        argStore.push_back(call.program);
        argStore.insert(argStore.end(), call.args.begin(), call.args.end());
        // The environment is built from nothing, so that a ZARVELO_KEY set for the test run does
        // not reach the child unless call.env names it.
        envStore.push_back("PATH=/usr/bin:/bin");
        // A sanitizer build keeps its settings.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) envStore.push_back(std::string(name) + "=" + value);
        for (const auto& [name, value] : call.env) envStore.push_back(name + "=" + value);
        // Pointers are taken only once the stores are full: a later push_back could move the
        // strings and leave them dangling.
        for (auto& s : argStore) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto& s : envStore) envp.push_back(s.data());
        envp.push_back(nullptr);
    }
};

// Reads errno, so nothing that may change it can come between the failing call and this one.
void Check(bool ok, const char* what)
{
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Has no destructor: whoever uses the ends closes them. Close-on-exec keeps the child from holding
// the write end of its own stdin, which would keep it from ever seeing the end of input.
struct Pipe {
    int r = -1, w = -1;
    Pipe()
    {
        int fds[2];
        Check(::pipe2(fds, O_CLOEXEC) == 0, "pipe2");
        r = fds[0];
        w = fds[1];
    }
};

// The descriptors stay open in this process. The caller closes its copies of the child's ends, or
// its reads would never reach end of file.
pid_t Spawn(const CliCall& call, int in, int out, int err)
{
    ExecStrings strings(call);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own: no controlling terminal to prompt on.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // A signal ignored here stays ignored in the child, unless reset.
    std::vector<struct sigaction> before(call.ignoredSignals.size());
    // An ignored signal survives exec, so it is ignored in this whole process for the length of
    // the spawn and then restored. Taking it out of `all` keeps the spawn from resetting it to its
    // default.
    for (std::size_t i = 0; i < call.ignoredSignals.size(); ++i) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(call.ignoredSignals[i], &ignore, &before[i]);
        sigdelset(&all, call.ignoredSignals[i]);
    }
    posix_spawnattr_setsigmask(&attr, &none);
    // Also undoes the ignored SIGPIPE that RunCli sets in this process.
    posix_spawnattr_setsigdefault(&attr, &all);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, strings.argv[0], &actions, &attr, strings.argv.data(), strings.envp.data());
    for (std::size_t i = 0; i < call.ignoredSignals.size(); ++i) sigaction(call.ignoredSignals[i], &before[i], nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns its error instead of setting errno, which is where Check looks.
    errno = rc;
    Check(rc == 0, "posix_spawn");
    return pid;
}

// The code is the exit status or the signal number, and `exited` tells which: a child killed by
// SIGKILL gives false and 9, one that handles SIGINT and exits with 130 gives true and 130.
CliResult Reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) Check(errno == EINTR, "waitpid");
    CliResult r;
    r.exited = WIFEXITED(status);
    r.code = r.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    r.coreDumped = WIFSIGNALED(status) && WCOREDUMP(status);
    return r;
}

// A child that runs longer than any of these tests needs is hung: it is
// killed, and the test sees it killed.
constexpr auto kHung = std::chrono::seconds(60);

// Writes `input` to `in` (then closes it) while reading `out` and `err` to
// their ends, so that no pipe fills up and stalls the child.
void Pump(pid_t pid, int in, const std::string& input, int out, std::string* outText, int err, std::string& errText)
{
    const auto deadline = std::chrono::steady_clock::now() + kHung;
    std::size_t written = 0;
    if (in >= 0 && input.empty()) {
        ::close(in);
        in = -1;
    }
    // poll reports room for some bytes, not for all the input. A blocking write could wait on a
    // child that is itself waiting for its output to be read.
    if (in >= 0) ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) | O_NONBLOCK);
    while (in >= 0 || out >= 0 || err >= 0) {
        pollfd fds[3];
        int n = 0;
        if (in >= 0) fds[n++] = {in, POLLOUT, 0};
        if (out >= 0) fds[n++] = {out, POLLIN, 0};
        if (err >= 0) fds[n++] = {err, POLLIN, 0};
        // Wakes at least once a second, so that the deadline is checked for a silent child too.
        const int ready = ::poll(fds, static_cast<nfds_t>(n), 1000);
        if (ready < 0) Check(errno == EINTR, "poll");
        // The child is not reaped yet, so its pid cannot have been reused, and repeating the kill
        // does no harm. The loop goes on until the pipes end.
        if (std::chrono::steady_clock::now() > deadline) ::kill(pid, SIGKILL);
        if (ready <= 0) continue;
        for (int i = 0; i < n; ++i) {
            // Hang-up and error bits count too, though not asked for: the read or write below then
            // finds the end and closes the descriptor.
            if (!fds[i].revents) continue;
            if (fds[i].fd == in) {
                const ssize_t k = ::write(in, input.data() + written, input.size() - written);
                if (k > 0) written += static_cast<std::size_t>(k);
                if (k < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                if (k < 0 || written == input.size()) {  // EPIPE: the child stopped reading
                    ::close(in);
                    in = -1;
                }
                continue;
            }
            char buffer[65536];
            const ssize_t k = ::read(fds[i].fd, buffer, sizeof buffer);
            if (k > 0) {
                (fds[i].fd == out ? *outText : errText).append(buffer, static_cast<std::size_t>(k));
            } else if (k == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                (fds[i].fd == out ? out : err) = -1;
            }
        }
    }
}

}  // namespace

CliResult RunCli(const CliCall& call)
{
    // A child that exits before reading all its input must not kill the test.
    ::signal(SIGPIPE, SIG_IGN);
    Pipe in, out, err;
    const pid_t pid = Spawn(call, call.stdinFd >= 0 ? call.stdinFd : in.r, call.stdoutFd >= 0 ? call.stdoutFd : out.w,
                            err.w);
    ::close(in.r);
    ::close(out.w);
    ::close(err.w);
    if (call.stdinFd >= 0) {
        ::close(in.w);
        // Tells Pump that there is nothing to write; call.input is not used when the caller brings
        // a descriptor.
        in.w = -1;
    }
    std::string outText, errText;
    Pump(pid, in.w, call.input, out.r, &outText, err.r, errText);
    CliResult r = Reap(pid);
    r.out = std::move(outText);
    r.err = std::move(errText);
    return r;
}

// --- CliProcess ----------------------------------------------------------

CliProcess::CliProcess(const CliCall& call)
{
    // Output goes to the pipes whatever call.stdoutFd says, and stdin is empty unless call.stdinFd
    // is given.
    Pipe out, err;
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    Check(devNull >= 0, "open /dev/null");
    pid_ = Spawn(call, call.stdinFd >= 0 ? call.stdinFd : devNull, out.w, err.w);
    ::close(devNull);
    ::close(out.w);
    ::close(err.w);
    out_ = out.r;
    err_ = err.r;
}

CliProcess::~CliProcess()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        Wait();
    }
}

// Only before Wait(): pid_ is -1 afterwards, and kill takes -1 as every process it may signal.
void CliProcess::Signal(int signal) const { ::kill(pid_, signal); }

// Counts from the child's start, not from the last call, so a second prompt needs count 2. Only
// stderr is read here; stdout waits in its pipe until Wait().
bool CliProcess::WaitForError(const std::string& text, int count, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto seen = [&] {
        int found = 0;
        for (auto at = errSoFar_.find(text); at != std::string::npos; at = errSoFar_.find(text, at + 1)) ++found;
        return found >= count;
    };
    while (!seen() && err_ >= 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{err_, POLLIN, 0};
        if (::poll(&fd, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(err_, buffer, sizeof buffer);
        if (n > 0) {
            errSoFar_.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            ::close(err_);
            // Pump skips a descriptor of -1, so Wait() does not read or close this one again.
            err_ = -1;
        }
    }
    return seen();
}

CliResult CliProcess::Wait()
{
    std::string outText, errText;
    Pump(pid_, -1, {}, out_, &outText, err_, errText);
    CliResult r = Reap(pid_);
    pid_ = -1;
    r.out = std::move(outText);
    // Pump saw only what came after the last WaitForError, so the two parts are joined.
    r.err = errSoFar_ + errText;
    return r;
}

// --- PtyProcess ----------------------------------------------------------

PtyProcess::PtyProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                       bool asJob)
{
    CliCall call;
    call.args = args;
    call.env = env;
    // Built before the fork, since allocating in the child could hang on a lock another thread
    // held.
    ExecStrings strings(call);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    Check(pid_ >= 0, "forkpty");
    if (pid_ != 0) return;
    // Only what may be called between fork and exec from here on.
    if (asJob) {
        const pid_t job = ::fork();
        if (job < 0) ::_exit(127);
        if (job > 0) {
            // The shell: waits for the job's end, not its stops, and ends as it did.
            int status = 0;
            while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {
            }
            if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
            ::signal(WTERMSIG(status), SIG_DFL);
            ::raise(WTERMSIG(status));
            ::_exit(127);
        }
        // The job takes the terminal before it can read from it; from the
        // background that needs SIGTTOU out of the way.
        ::setpgid(0, 0);
        ::signal(SIGTTOU, SIG_IGN);
        ::tcsetpgrp(STDIN_FILENO, ::getpid());
        ::signal(SIGTTOU, SIG_DFL);
    }
    ::execve(strings.argv[0], strings.argv.data(), strings.envp.data());
    ::_exit(127);
}

PtyProcess::~PtyProcess()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        Wait();
    }
    if (master_ >= 0) ::close(master_);
}

PtyProcess::ReadResult PtyProcess::ReadSome(int timeoutMs)
{
    pollfd fd{master_, POLLIN, 0};
    const int n = ::poll(&fd, 1, timeoutMs);
    if (n == 0) return ReadResult::Timeout;
    // An interrupted call counts as Data though nothing was read, so that callers simply try
    // again.
    if (n < 0) return errno == EINTR ? ReadResult::Data : ReadResult::End;
    char buffer[4096];
    const ssize_t k = ::read(master_, buffer, sizeof buffer);
    if (k > 0) {
        transcript_.append(buffer, static_cast<std::size_t>(k));
        return ReadResult::Data;
    }
    return k < 0 && errno == EINTR ? ReadResult::Data : ReadResult::End;  // EIO: the child closed its side
}

bool PtyProcess::WaitFor(const std::string& text, int count, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto seen = [&] {
        int found = 0;
        for (std::size_t at = transcript_.find(text); at != std::string::npos; at = transcript_.find(text, at + 1))
            ++found;
        return found >= count;
    };
    while (!seen()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The check for zero comes first because poll takes a negative timeout as no limit.
        if (left.count() <= 0 || ReadSome(static_cast<int>(left.count())) != ReadResult::Data) return seen();
    }
    return true;
}

// The terminal treats the text as keystrokes: with ISIG set, the byte 3 raises SIGINT in the
// foreground group.
void PtyProcess::Type(const std::string& text) const
{
    Check(::write(master_, text.data(), text.size()) == static_cast<ssize_t>(text.size()), "write to pty");
}

void PtyProcess::Signal(int signal) const { ::kill(pid_, signal); }

CliResult PtyProcess::Wait()
{
    ReadResult got;
    // Reads to the end before reaping, as a child blocked on a full terminal would never exit. The
    // limit is on silence, and any output starts it anew, unlike Pump's overall deadline.
    while ((got = ReadSome(static_cast<int>(std::chrono::milliseconds(kHung).count()))) == ReadResult::Data) {
    }
    if (got == ReadResult::Timeout) ::kill(pid_, SIGKILL);
    CliResult r = Reap(pid_);
    pid_ = -1;
    // A terminal carries stdout and stderr as one stream, so both are in `out` and `err` stays
    // empty.
    r.out = transcript_;
    return r;
}

// On Linux the master side answers with the child's terminal settings, so a cleared ECHO bit shows
// that typing is hidden.
unsigned PtyProcess::LocalModes() const
{
    termios t{};
    Check(::tcgetattr(master_, &t) == 0, "tcgetattr");
    return t.c_lflag;
}

void PtyProcess::SetLocalModes(unsigned modes) const
{
    termios t{};
    Check(::tcgetattr(master_, &t) == 0, "tcgetattr");
    t.c_lflag = modes;
    Check(::tcsetattr(master_, TCSANOW, &t) == 0, "tcsetattr");
}

// With asJob this becomes the job's own pid once it has taken the terminal, since setpgid(0, 0)
// makes it the leader of its group.
pid_t PtyProcess::ForegroundGroup() const { return ::tcgetpgrp(master_); }

}  // namespace zarvelo::test
