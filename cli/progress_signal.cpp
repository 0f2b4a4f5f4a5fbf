#include "cli/progress_signal.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>

#include "cli/progress_bar.h"
#include "core/run/progress_text.h"
#include "cli/report.h"
#include "core/key/secure_wipe.h"

namespace zarvelo::cli {

namespace {

using Clock = std::chrono::steady_clock;

// The write end of the pipe that wakes the printing thread; the handler's
// only business.
std::atomic<int> g_wake{-1};

std::atomic<bool> g_begun{false};
std::atomic<Clock::rep> g_start{0};
std::atomic<std::uint64_t> g_done{0};
std::atomic<std::uint64_t> g_total{0};
std::atomic<unsigned> g_files{0};
std::atomic<unsigned> g_filesFinished{0};
std::mutex g_statusMutex;
std::string g_status;  // ReportProgressLine's, or empty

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
        if (!g_begun.load()) continue;
        const auto elapsed = Clock::now() - Clock::time_point(Clock::duration(g_start.load()));
        std::string status;
        {
            std::lock_guard lock(g_statusMutex);
            status = g_status;
        }
        if (status.empty())
            status = ProgressStatus(g_done.load(), g_total.load(), elapsed, g_filesFinished.load(), g_files.load());
        std::string line = std::string(kProgram) + ": " + status + "\n";
        // Over a progress bar on the terminal, which draws itself anew below.
        if (::isatty(STDERR_FILENO)) line.insert(0, "\r\x1b[K");
        Print(line);
    }
}

// "2,5" for 2.5: the German decimal comma.
std::string Decimal(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string s = text;
    if (const auto dot = s.find('.'); dot != std::string::npos) s[dot] = ',';
    return s;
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

void BeginProgressReport(unsigned files)
{
    g_start.store(Clock::now().time_since_epoch().count());
    g_done.store(0);
    g_total.store(0);
    g_files.store(files);
    g_filesFinished.store(0);
    {
        std::lock_guard lock(g_statusMutex);
        g_status.clear();
    }
    g_begun.store(true);
}

void ReportProgress(std::uint64_t done, std::uint64_t total)
{
    g_done.store(done);
    g_total.store(total);
}

void ReportFileFinished() { ++g_filesFinished; }

void ReportProgressLine(const std::string& status)
{
    std::lock_guard lock(g_statusMutex);
    g_status = status;
}

std::string ProgressStatus(std::uint64_t done, std::uint64_t total, std::chrono::duration<double> elapsed,
                           unsigned filesFinished, unsigned files)
{
    std::string s;
    if (files > 0) s += std::to_string(filesFinished) + " von " + std::to_string(files) + " Dateien, ";
    if (total > 0) {
        const std::uint64_t shown = std::min(done, total);
        const int percent = static_cast<int>(static_cast<double>(shown) * 100.0 / static_cast<double>(total));
        s += std::to_string(percent) + " %, " + FormatBytesOf(shown, total);
    } else {
        s += FormatBytes(done);
    }
    s += ", " + Decimal(elapsed.count()) + " s";
    if (elapsed.count() >= 0.1)
        s += ", " + FormatBytes(static_cast<std::uint64_t>(static_cast<double>(done) / elapsed.count())) + "/s";
    return s;
}

}  // namespace zarvelo::cli
