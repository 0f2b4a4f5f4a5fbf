#include "cli/progress_signal.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cli/platform.h"
#include "cli/report.h"
#include "core/key/secure_wipe.h"

namespace zarvelo::cli {

namespace {

// The write end of the pipe that wakes the printing thread; the handler's
// only business.
std::atomic<int> g_wake{-1};

void OnProgressSignal(int)
{
    const int saved = errno;
    if (const int fd = g_wake.load(); fd >= 0) (void)!::write(fd, "", 1);
    errno = saved;
}

void PrintLines(int wakeups)
{
    // No key passes here; the registers it starts with may hold one.
    const ThreadKeyResidueWiper wiper;
    char signals[64];
    for (;;) {
        const ssize_t n = ::read(wakeups, signals, sizeof signals);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        const std::optional<std::string> status = ProgressLineNow();
        if (!status) continue;
        std::string line = std::string(kProgram) + ": " + *status + "\n";
        // Over a progress bar on the terminal, which draws itself anew below.
        if (IsTerminal(STDERR_FILENO)) line.insert(0, "\r\x1b[K");
        Print(line);
    }
}

}  // namespace

void InstallProgressSignal()
{
    static std::once_flag once;
    std::call_once(once, [] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;  // then SIGUSR1 keeps its default
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);       // a flood of signals never blocks the handler
        g_wake.store(fds[1]);
        // The thread takes no signal: one meant to stop the run would wake
        // it instead of the thread that waits in the key prompt.
        sigset_t all, saved;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &saved);
        std::thread(PrintLines, fds[0]).detach();
        ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        struct sigaction action {};
        action.sa_handler = OnProgressSignal;
        sigemptyset(&action.sa_mask);
        // Nothing of the run is to notice the signal.
        action.sa_flags = SA_RESTART;
        sigaction(SIGUSR1, &action, nullptr);
    });
}

}  // namespace zarvelo::cli
