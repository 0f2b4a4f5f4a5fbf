#include "cli/stop_signal.h"
#include "cli/stop_signal_posix.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include "cli/progress_signal.h"
#include "core/files/temporary_names.h"

namespace zarvelo::cli {

namespace {

constexpr std::array<int, 10> kStops = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM,
                                        SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
constexpr int kWake = SIGURG;

// Written by the handler on whichever thread the signal lands, read by the
// run's threads.
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free atomic");

std::atomic<int> g_terminal{-1};
termios g_terminalModes {};

std::atomic<bool> g_suspendRequested{false};

void OnStop(int signal)
{
    int none = 0;
    if (g_stopSignal.compare_exchange_strong(none, signal)) return;
    // Every further write to a closed pipe brings one more; the first said it all.
    if (signal == SIGPIPE) return;
    // The end, at once: only what a handler may call. An unnamed temporary
    // target goes with the process; a named one would stay.
    RemoveNamedTemporaries();
    if (const int tty = g_terminal.load(); tty >= 0) ::tcsetattr(tty, TCSANOW, &g_terminalModes);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // Delivered when the handler returns, with the default action.
    ::raise(signal);
}

void OnWake(int) {}

void OnSuspend(int) { g_suspendRequested.store(true); }

// Whether `signal` was ignored when the program started. Asked before our
// own handler is installed, and remembered: a later call sees ours.
bool IgnoredAtStart(int signal)
{
    static std::array<std::atomic<int>, NSIG> known{};  // 0 unknown, 1 ignored, 2 not
    if (const int k = known[std::size_t(signal)].load(); k != 0) return k == 1;
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    const bool ignored = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
    known[std::size_t(signal)].store(ignored ? 1 : 2);
    return ignored;
}

}  // namespace

sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : kStops) sigaddset(&set, s);
    return set;
}

void InstallStopHandlers()
{
    struct sigaction action {};
    action.sa_handler = OnStop;
    action.sa_mask = StopSignals();
    action.sa_flags = 0;  // no SA_RESTART
    for (int s : kStops)
        if (!IgnoredAtStart(s)) sigaction(s, &action, nullptr);

    struct sigaction wake {};
    wake.sa_handler = OnWake;
    sigemptyset(&wake.sa_mask);
    sigaction(kWake, &wake, nullptr);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);

    (void)IgnoredAtStart(SIGTSTP);
    if (!IgnoredAtStart(SIGUSR1)) InstallProgressSignal();
}

int StopSignal() { return g_stopSignal.load(); }
const std::atomic<int>& StopFlag() { return g_stopSignal; }
int WakeSignal() { return kWake; }

void RestoreTerminalOnSignal(int fd, const termios* modes)
{
    g_terminal.store(-1);
    if (fd < 0 || !modes) return;
    g_terminalModes = *modes;
    g_terminal.store(fd);
}

void CatchSuspend(bool on)
{
    if (IgnoredAtStart(SIGTSTP)) return;
    struct sigaction action {};
    action.sa_handler = on ? OnSuspend : SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
    g_suspendRequested.store(false);
}

bool TakeSuspendRequest() { return g_suspendRequested.exchange(false); }

void SuspendNow()
{
    // The default action, delivered at once: unblocked and raised, the
    // signal stops the process before raise() returns.
    struct sigaction stop {}, caught {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &caught);
    sigset_t only, saved;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    ::pthread_sigmask(SIG_UNBLOCK, &only, &saved);
    ::raise(SIGTSTP);
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    sigaction(SIGTSTP, &caught, nullptr);
}

}  // namespace zarvelo::cli
