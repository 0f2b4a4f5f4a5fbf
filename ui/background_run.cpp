#include "ui/background_run.h"

#include <QtConcurrent/QtConcurrentRun>

#include "core/key/secure_wipe.h"

namespace zarvelo {

BackgroundRun::BackgroundRun(RunRequest request, KeyInput key, FileLayer* files, QObject* parent)
    : QObject(parent), key_(std::move(key)), request_(std::move(request)), files_(files)
{
    request_.key = &key_;
    connect(&watcher_, &QFutureWatcher<RunOutcome>::finished, this, &BackgroundRun::finished);
}

void BackgroundRun::Start() { watcher_.setFuture(QtConcurrent::run([this] { return Execute(); })); }

BackgroundRun::~BackgroundRun()
{
    Cancel();
    watcher_.waitForFinished();
}

RunOutcome BackgroundRun::Execute()
{
    // A pool thread of Qt's: the key passes through its registers and stack.
    const ThreadKeyResidueWiper wiper;
    TransformOptions options;
    options.files = files_;
    options.stop = &cancel_;
    // Emitted here, received on the window's thread: queued.
    options.progress = [this](std::uint64_t done, std::uint64_t total) {
        emit progress(done, total);
        return !Cancelled();
    };
    RunEvents events;
    events.workBegins = [this] {
        emit workBegins();
        return !Cancelled();
    };
    return ExecuteRun(request_, options, events);
}

}  // namespace zarvelo
