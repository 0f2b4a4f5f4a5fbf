#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <thread>
#include <vector>

namespace zarvelo::fuzz {

// A broken property is a crash to the fuzzer, with the reason on stderr.
inline void Check(bool holds, const char* what)
{
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

// An anonymous regular file: the core sees a size, as with a file on disk.
class MemFile {
public:
    MemFile() : fd_(::memfd_create("zarvelo-fuzz", MFD_CLOEXEC)) { Check(fd_ >= 0, "memfd_create"); }
    explicit MemFile(std::span<const std::uint8_t> bytes) : MemFile()
    {
        Check(WriteAll(fd_, bytes), "writing the memfd");
        Check(::lseek(fd_, 0, SEEK_SET) == 0, "rewinding the memfd");
    }
    ~MemFile() { ::close(fd_); }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;

    int fd() const { return fd_; }
    std::vector<std::uint8_t> Contents() const
    {
        const off_t size = ::lseek(fd_, 0, SEEK_END);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        Check(::pread(fd_, bytes.data(), bytes.size(), 0) == size, "reading the memfd back");
        return bytes;
    }

    static bool WriteAll(int fd, std::span<const std::uint8_t> bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n <= 0) return false;
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
        return true;
    }

private:
    int fd_;
};

// A pipe fed from a thread in steps of `step` bytes, closed at the end: a
// stream of unknown length that may arrive in pieces.
class FedPipe {
public:
    FedPipe(std::span<const std::uint8_t> bytes, std::size_t step)
    {
        int fds[2];
        Check(::pipe2(fds, O_CLOEXEC) == 0, "pipe");
        read_ = fds[0];
        feeder_ = std::thread([bytes, step, out = fds[1]] {
            // A reader that stops early (a refused input) leaves a closed
            // pipe: a write then fails with EPIPE, and the signal it raises
            // stays pending on this thread and goes with it.
            sigset_t pipe;
            ::sigemptyset(&pipe);
            ::sigaddset(&pipe, SIGPIPE);
            ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            for (std::size_t at = 0; at < bytes.size(); at += step) {
                if (!MemFile::WriteAll(out, bytes.subspan(at, std::min(step, bytes.size() - at)))) break;
            }
            ::close(out);
        });
    }
    // The reader may stop early (a refused input); closing first ends the feeder.
    ~FedPipe()
    {
        ::close(read_);
        feeder_.join();
    }
    FedPipe(const FedPipe&) = delete;
    FedPipe& operator=(const FedPipe&) = delete;

    int fd() const { return read_; }

private:
    int read_ = -1;
    std::thread feeder_;
};

}  // namespace zarvelo::fuzz
