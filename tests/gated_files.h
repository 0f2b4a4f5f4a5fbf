#pragma once

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/files/file_layer.h"

namespace zarvelo::test {

// Holds a run at a point of the test's choosing: once `open` bytes have been
// read, every further read waits until the test opens the gate, so that
// what the test does meanwhile happens while the run is surely under way.
class GatedFiles final : public FileLayerFilter {
public:
    ssize_t Read(int fd, void* buffer, std::size_t size) override
    {
        {
            std::unique_lock lock(mutex_);
            if (read_ >= open_) held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return read_ < open_; });
        }
        const ssize_t n = FileLayerFilter::Read(fd, buffer, size);
        std::lock_guard lock(mutex_);
        if (n > 0) read_ += std::uint64_t(n);
        return n;
    }

    // Refused as a folder without write permission refuses them.
    int OpenForWriting(const std::string& path) override
    {
        return refuseWriting ? Refused() : FileLayerFilter::OpenForWriting(path);
    }
    int CreateExclusive(const std::string& path, mode_t mode) override
    {
        return refuseWriting ? Refused() : FileLayerFilter::CreateExclusive(path, mode);
    }
    int CreateUnnamed(const std::string& dir, mode_t mode) override
    {
        return refuseWriting ? Refused() : FileLayerFilter::CreateUnnamed(dir, mode);
    }
    std::atomic<bool> refuseWriting{false};

    // From now on reads wait once `bytes` more have been read.
    void HoldAfter(std::uint64_t bytes)
    {
        std::lock_guard lock(mutex_);
        open_ = read_ + bytes;
        held_ = false;
    }
    void Open()
    {
        std::lock_guard lock(mutex_);
        open_ = UINT64_MAX;
        changed_.notify_all();
    }
    // A read waits at the gate now.
    bool Held()
    {
        std::lock_guard lock(mutex_);
        return held_;
    }

private:
    static int Refused()
    {
        errno = EACCES;
        return -1;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t read_ = 0;
    std::uint64_t open_ = UINT64_MAX;
    bool held_ = false;
};

}  // namespace zarvelo::test
