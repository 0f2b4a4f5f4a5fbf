#include "cli/stop_signal.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include "core/files/temporary_names.h"

namespace zarvelo::cli {

namespace {

constexpr std::array<int, 5> kStops = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM};
constexpr int kWake = SIGURG;

// Written by the handler on whichever thread the signal lands, read by the
// run's threads.
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free atomic");

std::atomic<int> g_terminal{-1};
termios g_terminalModes {};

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
    for (int s : kStops) sigaction(s, &action, nullptr);

    struct sigaction wake {};
    wake.sa_handler = OnWake;
    sigemptyset(&wake.sa_mask);
    sigaction(kWake, &wake, nullptr);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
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

}  // namespace zarvelo::cli
