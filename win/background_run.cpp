#include "win/background_run.h"

#include "core/key/secure_wipe.h"

namespace zarvelo {

BackgroundRun::BackgroundRun(RunRequest request, KeyInput key, FileLayer* files, HWND window)
    : key_(std::move(key)), request_(std::move(request)), files_(files), window_(window)
{
    request_.key = &key_;
}

void BackgroundRun::Start()
{
    thread_ = std::thread([this] { Execute(); });
}

BackgroundRun::~BackgroundRun()
{
    Cancel();
    if (thread_.joinable()) thread_.join();
}

const RunOutcome& BackgroundRun::Finish()
{
    if (thread_.joinable()) thread_.join();
    return outcome_;
}

BackgroundRun::Figures BackgroundRun::Progress()
{
    progressPosted_.store(false);
    return {done_.load(), total_.load()};
}

void BackgroundRun::Execute()
{
    // The key passes through this thread's registers and stack.
    const ThreadKeyResidueWiper wiper;
    TransformOptions options;
    options.files = files_;
    options.stop = &cancel_;
    options.progress = [this](std::uint64_t done, std::uint64_t total) {
        done_.store(done);
        total_.store(total);
        // One message in the window's queue at a time: the window reads the
        // latest figures when it gets to it, however fast the chunks come.
        if (!progressPosted_.exchange(true)) PostMessageW(window_, kMsgProgress, 0, 0);
        return !Cancelled();
    };
    RunEvents events;
    events.workBegins = [this] {
        PostMessageW(window_, kMsgWorkBegins, 0, 0);
        return !Cancelled();
    };
    outcome_ = ExecuteRun(request_, options, events);
    PostMessageW(window_, kMsgRunEnded, 0, 0);
}

}  // namespace zarvelo
