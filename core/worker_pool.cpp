/*
 * Runs the numbered parts of a job on the pool's threads and the calling thread. Run publishes the
 * job under mutex_ and wakes the workers; they and the caller then take indices from next_ through
 * RunOne until none is left.
 */
#include "core/worker_pool.h"

#include <sched.h>

#include "core/secure_wipe.h"

namespace zarvelo {

WorkerPool::WorkerPool(unsigned threads)
{
    // Counts from 1 for the caller: 4 starts three threads, 0 or 1 none, and Run then does each
    // part itself.
    for (unsigned i = 1; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

bool WorkerPool::RunOne(std::unique_lock<std::mutex>& lock)
{
    if (!part_ || next_ >= parts_) return false;
    const std::size_t i = next_++;
    ++running_;
    // Index and pointer are taken under the lock; the part runs without it, so that others can
    // take theirs meanwhile.
    const auto* part = part_;
    lock.unlock();
    (*part)(i);
    lock.lock();
    // running_ can drop to 0 while parts are still unclaimed, so both conditions must hold.
    if (--running_ == 0 && next_ >= parts_) finished_.notify_all();
    return true;
}

void WorkerPool::Work()
{
    // The parts decrypt with the key schedule.
    const ThreadKeyResidueWiper wiper;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || (part_ && next_ < parts_); });
        if (stop_) return;
        while (RunOne(lock)) {
        }
    }
}

void WorkerPool::Run(std::size_t parts, const std::function<void(std::size_t)>& part)
{
    std::unique_lock lock(mutex_);
    part_ = &part;
    next_ = 0;
    parts_ = parts;
    wake_.notify_all();
    while (RunOne(lock)) {
    }
    finished_.wait(lock, [this] { return running_ == 0 && next_ >= parts_; });
    // The function belongs to the caller and may be gone once Run returns.
    part_ = nullptr;
}

unsigned DefaultThreads()
{
    // The cores this process may run on (taskset, a container's cpuset), not
    // all the machine has: more threads than those only take turns.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int n = CPU_COUNT(&allowed);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

}  // namespace zarvelo
