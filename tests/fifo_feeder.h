#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tests/test_support.h"

namespace zarvelo::test {

// Feeds a FIFO from a thread, like a producer at the other end of a pipe:
// makes the FIFO at `path` unless one is there, opens it for writing, writes
// `data` `times` times (kEndless: until Finish), `pause` after each time, and
// closes it. A long pause after the last time is a producer that holds the
// pipe open and sends nothing.
class FifoFeeder {
public:
    static constexpr std::size_t kEndless = 0;

    FifoFeeder(std::string path, Bytes data, std::size_t times = 1,
               std::chrono::milliseconds pause = std::chrono::milliseconds(0));
    // Frees a writer still waiting for a reader, and one that a reader left.
    ~FifoFeeder();
    FifoFeeder(const FifoFeeder&) = delete;
    FifoFeeder& operator=(const FifoFeeder&) = delete;

    // Ends the feed: the reader sees the end of its input.
    void Finish();
    // Waits until `bytes` have gone into the pipe; false after a minute without.
    bool WaitWritten(std::size_t bytes);
    // When the reader took the FIFO; none while it has not yet. The reader
    // opened it before this moment.
    std::optional<std::chrono::steady_clock::time_point> WaitOpened();

private:
    static constexpr auto kPatience = std::chrono::seconds(60);

    template <class Change>
    void Notify(Change change)
    {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }
    void Feed(const Bytes& data, std::size_t times, std::chrono::milliseconds pause);
    void Stop();

    std::string path_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> stop_{false};
    std::size_t written_ = 0;
    std::optional<std::chrono::steady_clock::time_point> opened_;
    std::thread thread_;
};

}  // namespace zarvelo::test
