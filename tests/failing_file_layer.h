#pragma once

#include <atomic>
#include <cerrno>
#include <string>

#include "core/files/file_io.h"

namespace zarvelo::test {

// The file layer with one chosen call failing: the `failAt`-th call (counted
// from 1) of the chosen kind fails with `error`. With failAt 0 nothing fails
// and the calls are only counted, so a test can first learn how many there are.
class FailingFileLayer final : public FileLayer {
public:
    enum class Op { Read, Write, Sync, Rename, Link, Any, None };

    FailingFileLayer() = default;
    FailingFileLayer(Op op, int failAt, int error) : op_(op), failAt_(failAt), error_(error) {}

    ssize_t Read(int fd, void* buffer, std::size_t size) override
    {
        return Fail(Op::Read) ? -1 : FileLayer::Read(fd, buffer, size);
    }
    ssize_t Write(int fd, const void* buffer, std::size_t size) override
    {
        return Fail(Op::Write) ? -1 : FileLayer::Write(fd, buffer, size);
    }
    int Sync(int fd) override { return Fail(Op::Sync) ? -1 : FileLayer::Sync(fd); }
    int Rename(const std::string& from, const std::string& to) override
    {
        return Fail(Op::Rename) ? -1 : FileLayer::Rename(from, to);
    }
    int Link(int fd, const std::string& to, LinkWay way) override
    {
        return Fail(Op::Link) ? -1 : FileLayer::Link(fd, to, way);
    }

    int calls() const { return calls_; }
    // The kind of the call that failed, None if none did.
    Op failed() const { return failed_; }

private:
    bool Fail(Op op)
    {
        if (op_ != Op::Any && op_ != op) return false;
        if (++calls_ != failAt_) return false;
        failed_ = op;
        errno = error_;
        return true;
    }

    Op op_ = Op::Any;
    int failAt_ = 0;
    int error_ = EIO;
    // Reads and writes of long inputs come from two threads.
    std::atomic<int> calls_{0};
    std::atomic<Op> failed_{Op::None};
};

}  // namespace zarvelo::test
