#include "cli/stop_signal.h"

#include <signal.h>

#include <atomic>

namespace zarvelo::cli {

namespace {

// Written by the handler on whichever thread the signal lands, read by the
// run's thread.
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free atomic");

void OnStop(int signal)
{
    int none = 0;
    if (!g_stopSignal.compare_exchange_strong(none, signal)) {
        // Delivered when the handler returns, with the default action. An
        // unnamed temporary target goes with the process.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
        ::raise(signal);
    }
}

}  // namespace

void InstallStopHandlers()
{
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = 0;  // no SA_RESTART
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() { return g_stopSignal.load(); }

}  // namespace zarvelo::cli
