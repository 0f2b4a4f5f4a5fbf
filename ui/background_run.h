#pragma once

#include <QFutureWatcher>
#include <QObject>

#include <atomic>

#include "core/run/run.h"

namespace zarvelo {

class FileLayer;

// A run on a worker thread, for a window that stays awake meanwhile. Its
// signals arrive queued on the thread that made it: the transform's
// beginning, its progress, and its end, whose outcome is then outcome().
// Cancel sets the flag the run watches between chunks and in every wait.
class BackgroundRun : public QObject {
    Q_OBJECT

public:
    // The request's run, with its key taken from `key`; `files` is the file
    // layer, the platform's when null.
    BackgroundRun(RunRequest request, KeyInput key, FileLayer* files, QObject* parent = nullptr);
    // Cancels a run still going and waits for it.
    ~BackgroundRun() override;

    // Starts the run, once the caller has connected to the signals.
    void Start();

    void Cancel() { cancel_.store(1); }
    bool Cancelled() const { return cancel_.load() != 0; }
    // Once finished.
    RunOutcome outcome() const { return watcher_.result(); }
    // The paths the run was given, which its outcome's failed file points to.
    const RunRequest& request() const { return request_; }

signals:
    void workBegins();
    void progress(quint64 done, quint64 total);
    void finished();

private:
    RunOutcome Execute();

    RunKey key_;
    RunRequest request_;
    FileLayer* files_;
    std::atomic<int> cancel_{0};
    QFutureWatcher<RunOutcome> watcher_;
};

}  // namespace zarvelo
