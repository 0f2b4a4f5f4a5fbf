#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zarvelo {

// A few threads that run the parts of one job together with the caller, for
// work whose parts are independent (the blocks of a CBC decryption).
class WorkerPool {
public:
    // Starts `threads` - 1 threads; the caller is the last worker.
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned size() const { return unsigned(threads_.size()) + 1; }

    // Runs part(i) for i = 0 .. parts - 1, spread over the pool and the
    // caller; returns when every part is done.
    void Run(std::size_t parts, const std::function<void(std::size_t)>& part);

private:
    void Work();
    bool RunOne(std::unique_lock<std::mutex>& lock);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    const std::function<void(std::size_t)>* part_ = nullptr;
    std::size_t next_ = 0;
    std::size_t parts_ = 0;
    std::size_t running_ = 0;
    bool stop_ = false;
};

// The number of threads a transform may use: all the cores the process may
// run on.
unsigned DefaultThreads();

}  // namespace zarvelo
