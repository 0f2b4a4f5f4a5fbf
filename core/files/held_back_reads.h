#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/files/file_layer.h"

namespace zarvelo {

// Reads of `fd` return `held` first, then what follows on the descriptor:
// for a stream whose first bytes were taken off it before its transform.
class HeldBackReads final : public FileLayerFilter {
public:
    HeldBackReads(FileLayer& inner, int fd, std::vector<std::uint8_t> held)
        : FileLayerFilter(inner), fd_(fd), held_(std::move(held))
    {
    }

    ssize_t Read(int fd, void* buffer, std::size_t size) override
    {
        if (fd != fd_ || next_ >= held_.size()) return FileLayerFilter::Read(fd, buffer, size);
        const std::size_t n = std::min(size, held_.size() - next_);
        std::memcpy(buffer, held_.data() + next_, n);
        next_ += n;
        return static_cast<ssize_t>(n);
    }

private:
    int fd_;
    std::vector<std::uint8_t> held_;
    std::size_t next_ = 0;
};

}  // namespace zarvelo
