#include "cli/key_input.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "cli/stop_signal.h"
#include "core/secure_wipe.h"

namespace zarvelo::cli {

namespace {

// Appends without leaving a copy behind in memory that a reallocation freed.
void AppendSecret(std::string& s, std::string_view more)
{
    if (s.size() + more.size() > s.capacity()) {
        std::string bigger;
        bigger.reserve(2 * (s.size() + more.size()));
        bigger.assign(s);
        SecureWipe(s);
        s.swap(bigger);
    }
    s.append(more);
}

// Reads up to the first line feed or the end. Not Read on a read error, a
// line longer than kMaxKeyLine or a stop signal.
//
// A stop signal that lands just before a blocking read would not interrupt
// it, and the prompt would wait on; so the signals stay blocked except while
// ppoll waits, which lets them in and returns at once.
KeyStatus ReadLine(int fd, std::string& line)
{
    KeyStatus status = KeyStatus::Read;
    line.reserve(256);
    sigset_t stops, saved;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stops, &saved);

    char buffer[4096];
    for (;;) {
        if (StopSignal()) {
            status = KeyStatus::Interrupted;
            break;
        }
        pollfd readable{fd, POLLIN, 0};
        if (::ppoll(&readable, 1, nullptr, &saved) < 0) {
            if (errno == EINTR) continue;
            status = KeyStatus::Unreadable;
            break;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            status = KeyStatus::Unreadable;
            break;
        }
        if (n == 0) break;
        const std::string_view got(buffer, static_cast<std::size_t>(n));
        const auto end = got.find('\n');
        AppendSecret(line, got.substr(0, end));
        if (line.size() > kMaxKeyLine + 1) {  // + 1: room for a CR before the LF
            status = KeyStatus::TooLong;
            break;
        }
        if (end != std::string_view::npos) break;
    }
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    SecureWipe(buffer, sizeof buffer);
    if (status != KeyStatus::Read) SecureWipe(line);
    return status;
}

KeyStatus Ask(int tty, std::string& key)
{
    static constexpr std::string_view kPrompt = "Schlüssel: ";
    if (::write(tty, kPrompt.data(), kPrompt.size()) < 0) return KeyStatus::NoTerminal;
    const KeyStatus status = ReadLine(tty, key);
    // The typed line feed was not echoed either.
    (void)!::write(tty, "\n", 1);
    return status == KeyStatus::Unreadable ? KeyStatus::NoTerminal : status;
}

}  // namespace

KeyStatus ReadKeyLine(int fd, std::string& key)
{
    if (const KeyStatus status = ReadLine(fd, key); status != KeyStatus::Read) return status;
    if (!key.empty() && key.back() == '\r') key.pop_back();
    static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (std::string_view(key).starts_with(kByteOrderMark)) {
        std::string rest;
        rest.reserve(key.capacity());
        rest.assign(key, kByteOrderMark.size());
        SecureWipe(key);
        key.swap(rest);
    }
    return KeyStatus::Read;
}

KeyStatus ReadKeyFile(const std::string& path, std::string& key)
{
    int fd;
    // A FIFO blocks the open until a writer comes; a stop signal ends the wait.
    while ((fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)) < 0) {
        if (errno != EINTR) return KeyStatus::Unreadable;
        if (StopSignal()) return KeyStatus::Interrupted;
    }
    const KeyStatus status = ReadKeyLine(fd, key);
    ::close(fd);
    return status;
}

KeyStatus PromptKey(bool confirm, std::string& key)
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

    KeyStatus status = Ask(tty, key);
    if (status == KeyStatus::Read && confirm) {
        std::string again;
        status = Ask(tty, again);
        if (status == KeyStatus::Read && again != key) status = KeyStatus::Mismatch;
        SecureWipe(again);
    }
    ::tcsetattr(tty, TCSAFLUSH, &saved);
    ::close(tty);
    if (status != KeyStatus::Read) SecureWipe(key);
    return status;
}

}  // namespace zarvelo::cli
