#include "core/files/worker_pool.h"

#include <algorithm>

#include "core/files/file_options.h"
#include "core/files/platform.h"
#include "core/key/secure_wipe.h"

namespace zarvelo {

WorkerPool::WorkerPool(unsigned threads)
{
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

WorkerPool::Job* WorkerPool::OpenJob()
{
    for (Job* job : jobs_)
        if (job->Open()) return job;
    return nullptr;
}

void WorkerPool::RunPart(Job& job, std::unique_lock<std::mutex>& lock)
{
    const std::size_t i = job.next++;
    ++job.running;
    lock.unlock();
    (*job.part)(i);
    lock.lock();
    if (--job.running == 0 && !job.Open()) finished_.notify_all();
}

void WorkerPool::Work()
{
    // The parts decrypt with the key schedule.
    const ThreadKeyResidueWiper wiper;
    std::unique_lock lock(mutex_);
    for (;;) {
        Job* job = nullptr;
        wake_.wait(lock, [&] { return stop_ || (busy_ < size() && (job = OpenJob()) != nullptr); });
        if (stop_) return;
        ++busy_;
        RunPart(*job, lock);
        --busy_;
    }
}

void WorkerPool::Run(std::size_t parts, const std::function<void(std::size_t)>& part)
{
    Job job{&part, 0, parts, 0};
    std::unique_lock lock(mutex_);
    jobs_.push_back(&job);
    wake_.notify_all();
    while (job.Open()) RunPart(job, lock);
    finished_.wait(lock, [&] { return job.Done(); });
    jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
}

WorkerPool::Seat::Seat(WorkerPool& pool) : pool_(pool)
{
    std::lock_guard lock(pool_.mutex_);
    ++pool_.busy_;
}

WorkerPool::Seat::~Seat()
{
    {
        std::lock_guard lock(pool_.mutex_);
        --pool_.busy_;
    }
    pool_.wake_.notify_all();
}

unsigned DefaultThreads()
{
    // Without threads there is one core to use, and no affinity to ask.
    if constexpr (!kThreadsAvailable) return 1;
    // The cores this process may run on, not all the machine has: more
    // threads than those only take turns.
    if (const unsigned n = AllowedCores()) return n;
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

}  // namespace zarvelo
