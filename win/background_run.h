#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "core/run/run.h"

namespace zarvelo {

class FileLayer;

// The messages a background run posts to its window, on the window's thread.
inline constexpr UINT kMsgWorkBegins = WM_APP + 1;
inline constexpr UINT kMsgProgress = WM_APP + 2;  // read Progress() then
inline constexpr UINT kMsgRunEnded = WM_APP + 3;  // Finish() then

// A run on a worker thread, for a window that stays awake meanwhile: core's
// one run, with its beginning, progress and end posted to `window`.
// Cancel sets the flag the run watches between chunks and in every wait.
class BackgroundRun {
public:
    // The request's run, with its key taken from `key`; `files` is the file
    // layer, the platform's when null.
    BackgroundRun(RunRequest request, KeyInput key, FileLayer* files, HWND window);
    // Cancels a run still going and waits for it.
    ~BackgroundRun();
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    void Start();
    void Cancel() { cancel_.store(1); }
    bool Cancelled() const { return cancel_.load() != 0; }

    struct Figures {
        std::uint64_t done = 0;
        std::uint64_t total = 0;
    };
    // The last progress reported; also clears the mark that keeps the
    // worker from posting more than one kMsgProgress at a time.
    Figures Progress();

    // Once kMsgRunEnded has arrived: waits for the worker's last steps and
    // returns what the run reports.
    const RunOutcome& Finish();
    // The paths the run was given, which its outcome's failed file points to.
    const RunRequest& request() const { return request_; }

private:
    void Execute();

    RunKey key_;
    RunRequest request_;
    FileLayer* files_;
    HWND window_;
    std::atomic<int> cancel_{0};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> total_{0};
    std::atomic<bool> progressPosted_{false};
    RunOutcome outcome_;
    std::thread thread_;
};

}  // namespace zarvelo
