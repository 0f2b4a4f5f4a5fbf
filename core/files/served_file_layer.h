#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include "core/files/file_ref.h"
#include "core/files/no_file_layer.h"

namespace zarvelo {

// A source and a target that their owner serves (bytes in memory, a
// browser's File and download, a script's own files), behind two descriptor
// numbers that no process holds: a transform runs without a file of the
// system, a descriptor or a system call. The source is a regular file of a
// known size, or a stream without one. Anything else asked of the layer
// fails with EBADF.
class ServedFileLayer : public NoFileLayer {
public:
    static constexpr int kSourceFd = INT_MAX - 1;
    static constexpr int kTargetFd = INT_MAX - 2;

    static FileRef Source(std::string label = "in") { return FileRef::Descriptor(kSourceFd, std::move(label)); }
    static FileRef Target(std::string label = "out") { return FileRef::Descriptor(kTargetFd, std::move(label)); }

    explicit ServedFileLayer(std::optional<std::uint64_t> sourceSize) : NoFileLayer(EBADF), sourceSize_(sourceSize) {}

    ssize_t Read(int fd, void* buffer, std::size_t size) final
    {
        return fd == kSourceFd ? ReadSource(buffer, size) : Refuse();
    }
    ssize_t Write(int fd, const void* buffer, std::size_t size) final
    {
        return fd == kTargetFd ? WriteTarget(buffer, size) : Refuse();
    }
    int Sync(int fd) final { return fd == kTargetFd ? SyncTarget() : Refuse(); }
    int Stat(int fd, struct stat& st) final
    {
        if (fd != kSourceFd && fd != kTargetFd) return Refuse();
        if (fd == kSourceFd && sourceRefused_ != 0) {
            errno = sourceRefused_;
            return -1;
        }
        st = {};
        st.st_mode = (sourceSize_ ? S_IFREG : S_IFIFO) | 0600;
        if (sourceSize_ && fd == kSourceFd) st.st_size = static_cast<off_t>(*sourceSize_);
        return 0;
    }

    // A source that its owner could not open: the transform's open of it
    // fails with `error`, as a missing file's would.
    void RefuseSource(int error) { sourceRefused_ = error; }

protected:
    // As read(2) and write(2): the bytes done, or -1 with errno set.
    virtual ssize_t ReadSource(void* buffer, std::size_t size) = 0;
    virtual ssize_t WriteTarget(const void* buffer, std::size_t size) = 0;
    // The target's bytes are all written and kept; 0, or -1 with errno set.
    virtual int SyncTarget() { return 0; }

private:
    std::optional<std::uint64_t> sourceSize_;
    int sourceRefused_ = 0;
};

}  // namespace zarvelo
