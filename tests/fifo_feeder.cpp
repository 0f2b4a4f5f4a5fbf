#include "tests/fifo_feeder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace zarvelo::test {

FifoFeeder::FifoFeeder(std::string path, Bytes data, std::size_t times, std::chrono::milliseconds pause)
    : path_(std::move(path))
{
    // A reader that goes away early ends the writes with EPIPE, not the test.
    ::signal(SIGPIPE, SIG_IGN);
    if (::mkfifo(path_.c_str(), 0600) != 0 && errno != EEXIST)
        ADD_FAILURE() << "mkfifo " << path_ << ": " << std::strerror(errno);
    thread_ = std::thread([this, data = std::move(data), times, pause] { Feed(data, times, pause); });
}

void FifoFeeder::Feed(const Bytes& data, std::size_t times, std::chrono::milliseconds pause)
{
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    Notify([this] { opened_ = std::chrono::steady_clock::now(); });
    // Writes that wait for room in slices, so that Stop is seen even while
    // the reader has stopped reading.
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    for (std::size_t i = 0; !stop_ && (times == kEndless || i < times); ++i) {
        std::size_t done = 0;
        while (done < data.size() && !stop_) {
            pollfd room{fd, POLLOUT, 0};
            if (::poll(&room, 1, 10) == 0) continue;
            const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n < 0) break;
            done += static_cast<std::size_t>(n);
            Notify([&] { written_ += static_cast<std::size_t>(n); });
        }
        if (done < data.size()) break;
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, pause, [this] { return stop_.load(); });
    }
    ::close(fd);
}

FifoFeeder::~FifoFeeder()
{
    Stop();
    // Releases a writer still waiting in open() for a reader that never
    // came. Closed before the join: held open, it let a writer that was
    // between two writes when the program ended block on a full pipe for ever.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    if (thread_.joinable()) thread_.join();
}

void FifoFeeder::Finish()
{
    Stop();
    if (thread_.joinable()) thread_.join();
}

bool FifoFeeder::WaitWritten(std::size_t bytes)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return written_ >= bytes; });
}

std::optional<std::chrono::steady_clock::time_point> FifoFeeder::WaitOpened()
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return opened_.has_value(); });
    return opened_;
}

void FifoFeeder::Stop()
{
    Notify([this] { stop_ = true; });
}

}  // namespace zarvelo::test
