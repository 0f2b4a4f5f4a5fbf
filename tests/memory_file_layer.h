#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "core/files/file_layer.h"
#include "core/files/file_ref.h"

namespace zarvelo::test {

// A source and a target in memory, behind two descriptor numbers that no
// process holds: a transform runs without a file, a descriptor or a system
// call, as a platform without files (the browser) runs it. The source is a
// regular file of known size or a stream, read at most `readStep` bytes a
// call; the target takes at most `writeStep` bytes a call, so that the loops
// around short reads and writes are walked. Anything else asked of the layer
// fails with EBADF.
class MemoryFileLayer : public FileLayer {
public:
    static constexpr int kSourceFd = INT_MAX - 1;
    static constexpr int kTargetFd = INT_MAX - 2;

    MemoryFileLayer(std::span<const std::uint8_t> source, bool stream, std::size_t readStep = SIZE_MAX,
                    std::size_t writeStep = SIZE_MAX)
        : source_(source), stream_(stream), readStep_(std::max<std::size_t>(readStep, 1)),
          writeStep_(std::max<std::size_t>(writeStep, 1))
    {
    }

    static FileRef Source() { return FileRef::Descriptor(kSourceFd, "in"); }
    static FileRef Target() { return FileRef::Descriptor(kTargetFd, "out"); }

    ssize_t Read(int fd, void* buffer, std::size_t size) override
    {
        if (fd != kSourceFd) return Refuse();
        const std::size_t n = std::min({size, readStep_, source_.size() - read_});
        if (n > 0) std::memcpy(buffer, source_.data() + read_, n);
        read_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t Write(int fd, const void* buffer, std::size_t size) override
    {
        if (fd != kTargetFd) return Refuse();
        const std::size_t n = std::min(size, writeStep_);
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        target_.insert(target_.end(), bytes, bytes + n);
        return static_cast<ssize_t>(n);
    }
    int Sync(int fd) override { return fd == kTargetFd ? 0 : Refuse(); }
    int Stat(int fd, struct stat& st) override
    {
        if (fd != kSourceFd && fd != kTargetFd) return Refuse();
        st = {};
        st.st_mode = (stream_ ? S_IFIFO : S_IFREG) | 0600;
        if (!stream_ && fd == kSourceFd) st.st_size = static_cast<off_t>(source_.size());
        return 0;
    }
    bool IsTerminal(int) override { return false; }

    int OpenForReading(const std::string&) override { return Refuse(); }
    int OpenForWriting(const std::string&) override { return Refuse(); }
    int CreateExclusive(const std::string&, mode_t) override { return Refuse(); }
    int CreateUnnamed(const std::string&, mode_t) override { return Refuse(); }
    int Close(int) override { return Refuse(); }
    ssize_t ReadAt(int, void*, std::size_t, off_t) override { return Refuse(); }
    off_t Offset(int) override { return Refuse(); }
    int Truncate(int, off_t) override { return Refuse(); }
    int SyncDirectory(const std::string&) override { return Refuse(); }
    int StatPath(const std::string&, struct stat&) override { return Refuse(); }
    int LinkStat(const std::string&, struct stat&) override { return Refuse(); }
    int ReadLink(const std::string&, std::string&) override { return Refuse(); }
    bool MayWrite(const std::string&) override { return false; }
    int Rename(const std::string&, const std::string&) override { return Refuse(); }
    int RenameNoReplace(const std::string&, const std::string&) override { return Refuse(); }
    int Link(const std::string&, const std::string&) override { return Refuse(); }
    int LinkUnnamed(int, const std::string&) override { return Refuse(); }
    int Unlink(const std::string&) override { return Refuse(); }
    void AdoptAttributes(int, const std::string&, const struct stat&) override {}
    std::string TemporaryDirectory() override { return {}; }
    std::uint64_t NameBits() override { return 0; }

    // Bytes of the source taken so far.
    std::size_t read() const { return read_; }
    const std::vector<std::uint8_t>& target() const { return target_; }

private:
    static int Refuse()
    {
        errno = EBADF;
        return -1;
    }

    std::span<const std::uint8_t> source_;
    bool stream_;
    std::size_t readStep_;
    std::size_t writeStep_;
    std::size_t read_ = 0;
    std::vector<std::uint8_t> target_;
};

}  // namespace zarvelo::test
