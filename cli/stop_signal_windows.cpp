#include "cli/stop_signal.h"
#include "cli/stop_signal_windows.h"

#include <windows.h>

#include <atomic>
#include <mutex>

#include "core/files/temporary_names.h"

namespace zarvelo::cli {

namespace {

// The signals' numbers as Linux has them, so that the exit codes are the
// same on both: 128 + the signal.
constexpr int kHangUp = 1;
constexpr int kInterrupt = 2;
constexpr int kTerminate = 15;

// Written by the handler, which the system runs on a thread of its own.
std::atomic<int> g_stopSignal{0};
HANDLE g_mainThread = nullptr;

std::atomic<HANDLE> g_console{nullptr};
std::atomic<DWORD> g_consoleMode{0};

// How long a closed window or a shutdown waits for the clean-up before the
// handler lets the system end the process, which it does within 5 seconds
// of the window's close anyway.
constexpr DWORD kCleanUpWait = 4000;

int SignalFor(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: return kInterrupt;
    case CTRL_CLOSE_EVENT: return kHangUp;
    default: return kTerminate;  // CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT
    }
}

BOOL WINAPI OnControl(DWORD event)
{
    const int signal = SignalFor(event);
    int none = 0;
    if (g_stopSignal.compare_exchange_strong(none, signal)) {
        // A read that waits for the console or a pipe would not look at the flag.
        if (g_mainThread) ::CancelSynchronousIo(g_mainThread);
        if (signal == kInterrupt) return TRUE;
        // The process ends when this returns: until the run has cleaned up
        // and main() returned, which ends this thread with the process.
        ::WaitForSingleObject(g_mainThread, kCleanUpWait);
        RemoveNamedTemporaries();
        return FALSE;
    }
    // The end, at once, without the C library's exit: the main thread may hold its locks.
    RemoveNamedTemporaries();
    if (const HANDLE console = g_console.load()) ::SetConsoleMode(console, g_consoleMode.load());
    ::TerminateProcess(::GetCurrentProcess(), UINT(128 + g_stopSignal.load()));
    return TRUE;
}

}  // namespace

void InstallStopHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &g_mainThread, 0,
                          FALSE, DUPLICATE_SAME_ACCESS);
        // A process started with Ctrl+C ignored (a new process group) keeps
        // ignoring it: the system then calls no handler for it.
        ::SetConsoleCtrlHandler(OnControl, TRUE);
    });
}

int StopSignal() { return g_stopSignal.load(); }
const std::atomic<int>& StopFlag() { return g_stopSignal; }
// The core cancels its threads' waits on Windows; any number but 0 asks it to.
int WakeSignal() { return 1; }

void RestoreConsoleOnStop(void* console, unsigned long mode)
{
    g_console.store(nullptr);
    if (!console) return;
    g_consoleMode.store(mode);
    g_console.store(static_cast<HANDLE>(console));
}

}  // namespace zarvelo::cli
