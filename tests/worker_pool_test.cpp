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
    std::mutex mutex;
    std::condition_variable changed;

    // Both pool threads are kept in parts of a first job until every seat is
    // taken and a second job waits. A pool thread decides on its next part
    // before it lets go of the pool, so when the first Run returns, each has
    // decided on the second job with every core taken. (Quick parts alone
    // let the caller finish before a pool thread had even woken.)
    int insideFirst = 0;
    bool release = false;
    bool firstDone = false;
    std::thread first([&] {
        pool.Run(3, [&](std::size_t) {
            std::unique_lock lock(mutex);
            ++insideFirst;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        });
        std::lock_guard lock(mutex);
        firstDone = true;
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return insideFirst == 3; });
    }
    std::set<std::thread::id> ran;
    {
        // Every core is taken: the caller runs all its parts itself.
        std::optional<WorkerPool::Seat> seats[3];
        for (auto& s : seats) s.emplace(pool);
        pool.Run(4, [&](std::size_t) {
            std::unique_lock lock(mutex);
            ran.insert(std::this_thread::get_id());
            release = true;
            changed.notify_all();
            changed.wait(lock, [&] { return firstDone; });
        });
    }
    first.join();
    EXPECT_EQ(ran, std::set<std::thread::id>{std::this_thread::get_id()});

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
