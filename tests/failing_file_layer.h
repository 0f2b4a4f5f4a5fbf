#pragma once

#include <atomic>
#include <cerrno>
#include <string>

#include "core/files/file_layer.h"

namespace zarvelo::test {

// The file layer with one chosen call failing: the `failAt`-th call (counted
// from 1) of the chosen kind fails with `error`. With failAt 0 nothing fails
// and the calls are only counted, so a test can first learn how many there are.
// Rename counts both renames, Link both links.
class FailingFileLayer final : public FileLayerFilter {
public:
    enum class Op { Read, Write, Sync, Rename, Link, Any, None };

    FailingFileLayer() = default;
    FailingFileLayer(Op op, int failAt, int error) : op_(op), failAt_(failAt), error_(error) {}

    ssize_t Read(int fd, void* buffer, std::size_t size) override
    {
        return Fail(Op::Read) ? -1 : FileLayerFilter::Read(fd, buffer, size);
    }
    ssize_t Write(int fd, const void* buffer, std::size_t size) override
    {
        return Fail(Op::Write) ? -1 : FileLayerFilter::Write(fd, buffer, size);
    }
    int Sync(int fd) override { return Fail(Op::Sync) ? -1 : FileLayerFilter::Sync(fd); }
    int Rename(const std::string& from, const std::string& to) override
    {
        return Fail(Op::Rename) ? -1 : FileLayerFilter::Rename(from, to);
    }
    int RenameNoReplace(const std::string& from, const std::string& to) override
    {
        return Fail(Op::Rename) ? -1 : FileLayerFilter::RenameNoReplace(from, to);
    }
    int Link(const std::string& from, const std::string& to) override
    {
        return Fail(Op::Link) ? -1 : FileLayerFilter::Link(from, to);
    }
    int LinkUnnamed(int fd, const std::string& to) override
    {
        return Fail(Op::Link) ? -1 : FileLayerFilter::LinkUnnamed(fd, to);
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
