#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zarvelo {

// A few threads that run the parts of jobs together with their callers, for
// work whose parts are independent (the blocks of a CBC decryption). Several
// threads may run jobs on one pool at once, as the files of a batch do.
class WorkerPool {
public:
    // Starts `threads` - 1 threads; a caller is the last worker.
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned size() const { return unsigned(threads_.size()) + 1; }

    // Runs part(i) for i = 0 .. parts - 1, spread over the pool and the
    // caller; returns when every part is done.
    void Run(std::size_t parts, const std::function<void(std::size_t)>& part);

    // While a Seat lives, its thread counts as one of size() busy cores, and
    // the pool's own threads take parts only while fewer are busy: threads
    // that work beside the pool (the batch's file threads) and the pool
    // together keep to the cores instead of oversubscribing them.
    class Seat {
    public:
        explicit Seat(WorkerPool& pool);
        ~Seat();
        Seat(const Seat&) = delete;
        Seat& operator=(const Seat&) = delete;

    private:
        WorkerPool& pool_;
    };

private:
    struct Job {
        const std::function<void(std::size_t)>* part;
        std::size_t next = 0;
        std::size_t parts = 0;
        std::size_t running = 0;
        bool Open() const { return next < parts; }
        bool Done() const { return next >= parts && running == 0; }
    };

    void Work();
    Job* OpenJob();
    void RunPart(Job& job, std::unique_lock<std::mutex>& lock);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::vector<Job*> jobs_;
    unsigned busy_ = 0;  // seated threads and pool threads running a part
    bool stop_ = false;
};

// The number of threads a transform may use: all the cores the process may
// run on.
unsigned DefaultThreads();

}  // namespace zarvelo
