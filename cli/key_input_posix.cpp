#include "cli/key_input.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "cli/stop_signal.h"
#include "cli/stop_signal_posix.h"
#include "core/key/secure_wipe.h"

namespace zarvelo::cli {

namespace {

// A question on the terminal with the echo off.
struct Prompt {
    int tty;
    termios saved;  // the modes as they were
    termios quiet;  // without echo
    std::string_view question;

    // Ctrl+Z: the terminal gets its modes back before the program stops, as
    // the shell expects to find them; once continued (fg), the echo goes off
    // again, and the question is asked anew on the line the shell left.
    void Suspend() const
    {
        ::tcsetattr(tty, TCSANOW, &saved);
        (void)!::write(tty, "\n", 1);
        SuspendNow();
        // TCSAFLUSH drops what was typed, and shown, while the program was stopped.
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
        (void)!::write(tty, question.data(), question.size());
    }
};

// Reads up to the first line feed or the end, at most `step` bytes a time.
// Not Read on a read error, a line longer than kMaxKeyLine or a stop signal;
// `ended` tells that the input ended before any byte came. With a `prompt`,
// Ctrl+Z is answered as Prompt::Suspend says.
//
// A stop signal that lands just before a blocking read would not interrupt
// it, and the prompt would wait on; so the signals stay blocked except while
// ppoll waits, which lets them in and returns at once.
KeyStatus ReadLine(int fd, SecretString& line, std::size_t step, int& error, bool* ended = nullptr,
                   const Prompt* prompt = nullptr)
{
    KeyStatus status = KeyStatus::Read;
    line.reserve(256);
    sigset_t stops = StopSignals();
    if (prompt) sigaddset(&stops, SIGTSTP);
    sigset_t saved;
    ::pthread_sigmask(SIG_BLOCK, &stops, &saved);

    // Not on the stack, which goes into a core dump and may be swapped.
    const SecretBox<std::array<char, 4096>> box;
    char* const buffer = box->data();
    step = std::min(step, box->size());
    bool any = false;
    for (;;) {
        if (StopSignal()) {
            status = KeyStatus::Interrupted;
            break;
        }
        if (prompt && TakeSuspendRequest()) {
            prompt->Suspend();
            continue;
        }
        pollfd readable{fd, POLLIN, 0};
        if (::ppoll(&readable, 1, nullptr, &saved) < 0) {
            if (errno == EINTR) continue;
            error = errno;
            status = KeyStatus::Unreadable;
            break;
        }
        const ssize_t n = ::read(fd, buffer, step);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            error = errno;
            status = KeyStatus::Unreadable;
            break;
        }
        if (n == 0) {
            if (ended) *ended = !any;
            break;
        }
        any = true;
        const std::string_view got(buffer, static_cast<std::size_t>(n));
        const auto end = got.find('\n');
        line.append(got.substr(0, end));
        if (line.size() > kMaxKeyLine + 1) {  // + 1: room for a CR before the LF
            status = KeyStatus::TooLong;
            break;
        }
        if (end != std::string_view::npos) break;
    }
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (status != KeyStatus::Read) SecureWipe(line);
    return status;
}

KeyStatus Ask(Prompt prompt, std::string_view question, SecretString& key)
{
    prompt.question = question;
    const int tty = prompt.tty;
    if (::write(tty, question.data(), question.size()) < 0) return KeyStatus::NoTerminal;
    int error = 0;
    bool ended = false;
    const KeyStatus status = ReadLine(tty, key, SIZE_MAX, error, &ended, &prompt);
    // The typed line feed was not echoed either.
    (void)!::write(tty, "\n", 1);
    if (status == KeyStatus::Read && ended) return KeyStatus::Cancelled;
    return status == KeyStatus::Unreadable ? KeyStatus::NoTerminal : status;
}

KeyStatus ReadKeyLine(int fd, SecretString& key, int& error)
{
    if (::isatty(fd)) return KeyStatus::Terminal;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (const KeyStatus status = ReadLine(fd, key, regular ? SIZE_MAX : 1, error); status != KeyStatus::Read)
        return status;
    return FinishKeyLine(key);
}

}  // namespace

KeyStatus ReadKeyLine(int fd, SecretString& key)
{
    int error = 0;
    return ReadKeyLine(fd, key, error);
}

KeyStatus ReadKeyFile(const std::string& path, SecretString& key, int& error)
{
    int fd = -1;
    // A FIFO blocks the open until a writer comes; a stop signal ends the wait.
    while (!StopSignal() && (fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)) < 0) {
        error = errno;
        if (error != EINTR) return KeyStatus::Unreadable;
    }
    if (fd < 0) return KeyStatus::Interrupted;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = EISDIR;
        return KeyStatus::Unreadable;
    }
    const KeyStatus status = ReadKeyLine(fd, key, error);
    ::close(fd);
    return status;
}

KeyStatus PromptKey(bool confirm, SecretString& key)
{
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0) return KeyStatus::NoTerminal;
    termios saved {};
    if (::tcgetattr(tty, &saved) != 0) {
        ::close(tty);
        return KeyStatus::NoTerminal;
    }
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO | ECHONL);
    // TCSAFLUSH drops what was typed ahead while the echo was still on.
    if (::tcsetattr(tty, TCSAFLUSH, &quiet) != 0) {
        ::close(tty);
        return KeyStatus::NoTerminal;
    }

    RestoreTerminalOnSignal(tty, &saved);
    CatchSuspend(true);
    const Prompt prompt{tty, saved, quiet, {}};
    KeyStatus status =
        AskForKey(confirm, key, [&](std::string_view question, SecretString& answer) {
            return Ask(prompt, question, answer);
        });
    CatchSuspend(false);
    ::tcsetattr(tty, TCSAFLUSH, &saved);
    RestoreTerminalOnSignal(-1, nullptr);
    ::close(tty);
    if (status != KeyStatus::Read) SecureWipe(key);
    return status;
}

}  // namespace zarvelo::cli
