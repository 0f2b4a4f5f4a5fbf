#include "cli/stop_signal.h"

#include <chrono>

#include "core/files/platform.h"

namespace zarvelo::cli {

StopAwareThreads::StopAwareThreads(unsigned count, const std::function<void()>& body)
    : out_(count, false), running_(count)
{
    threads_.reserve(count);
    for (unsigned t = 0; t < count; ++t) {
        threads_.emplace_back([this, t, body] {
            body();
            std::lock_guard lock(mutex_);
            out_[t] = true;
            --running_;
            changed_.notify_all();
        });
    }
}

bool StopAwareThreads::WaitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done)
{
    while (!done() && running_ > 0) {
        // The wake may come just before a thread's wait begins, so it is sent
        // again until the thread is out.
        if (StopSignal() != 0)
            for (std::size_t t = 0; t < threads_.size(); ++t)
                if (!out_[t]) WakeBlockedThread(threads_[t], WakeSignal());
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return done();
}

void StopAwareThreads::Join()
{
    {
        std::unique_lock lock(mutex_);
        WaitUntil(lock, [] { return false; });
    }
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

}  // namespace zarvelo::cli
