// The pool shared by the files of a batch: concurrent jobs, and seats that
// keep its threads off the cores the files already use.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "core/files/worker_pool.h"

namespace zarvelo {

TEST(WorkerPool, ConcurrentJobsRunEveryPartOnce)
{
    WorkerPool pool(4);
    constexpr std::size_t kJobs = 3, kParts = 500;
    std::vector<std::vector<std::atomic<int>>> runs(kJobs);
    for (auto& r : runs) r = std::vector<std::atomic<int>>(kParts);
    std::vector<std::thread> callers;
    for (std::size_t j = 0; j < kJobs; ++j) {
        callers.emplace_back([&, j] {
            for (int round = 0; round < 20; ++round)
                pool.Run(kParts / 20, [&](std::size_t i) { ++runs[j][round * (kParts / 20) + i]; });
        });
    }
    for (auto& c : callers) c.join();
    for (std::size_t j = 0; j < kJobs; ++j)
        for (std::size_t i = 0; i < kParts; ++i) ASSERT_EQ(runs[j][i], 1) << "job " << j << " part " << i;
}

TEST(WorkerPool, ThreadsKeepOffTheCoresThatSeatsHold)
{
    WorkerPool pool(3);
    std::set<std::thread::id> ran;
    std::mutex mutex;
    {
        // Every core is taken: the caller runs all its parts itself.
        std::optional<WorkerPool::Seat> seats[3];
        for (auto& s : seats) s.emplace(pool);
        pool.Run(200, [&](std::size_t) {
            std::lock_guard lock(mutex);
            ran.insert(std::this_thread::get_id());
        });
        EXPECT_EQ(ran, std::set<std::thread::id>{std::this_thread::get_id()});
    }
    // Seats given up: the pool's threads join in. Each part waits until a
    // second thread is in a part too, which only a pool thread can be.
    std::condition_variable met;
    int inside = 0;
    bool together = false;
    pool.Run(2, [&](std::size_t) {
        std::unique_lock lock(mutex);
        ++inside;
        met.notify_all();
        together = met.wait_for(lock, std::chrono::seconds(30), [&] { return inside >= 2; }) || together;
    });
    EXPECT_TRUE(together);
}

}  // namespace zarvelo
