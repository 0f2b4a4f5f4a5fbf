#include "cli/progress_signal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>

#include "core/run/progress_text.h"

namespace zarvelo::cli {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> g_begun{false};
std::atomic<Clock::rep> g_start{0};
std::atomic<std::uint64_t> g_done{0};
std::atomic<std::uint64_t> g_total{0};
std::atomic<unsigned> g_files{0};
std::atomic<unsigned> g_filesFinished{0};
std::mutex g_statusMutex;
std::string g_status;  // ReportProgressLine's, or empty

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

std::optional<std::string> ProgressLineNow()
{
    if (!g_begun.load()) return std::nullopt;
    const auto elapsed = Clock::now() - Clock::time_point(Clock::duration(g_start.load()));
    {
        std::lock_guard lock(g_statusMutex);
        if (!g_status.empty()) return g_status;
    }
    return ProgressStatus(g_done.load(), g_total.load(), elapsed, g_filesFinished.load(), g_files.load());
}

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
