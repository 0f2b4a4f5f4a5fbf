#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "core/files/served_file_layer.h"

namespace zarvelo::test {

// A source and a target in memory. The source is a regular file of known
// size or a stream, read at most `readStep` bytes a call; the target takes
// at most `writeStep` bytes a call, so that the loops around short reads and
// writes are walked.
class MemoryFileLayer : public ServedFileLayer {
public:
    MemoryFileLayer(std::span<const std::uint8_t> source, bool stream, std::size_t readStep = SIZE_MAX,
                    std::size_t writeStep = SIZE_MAX)
        : ServedFileLayer(stream ? std::nullopt : std::optional<std::uint64_t>(source.size())), source_(source),
          readStep_(std::max<std::size_t>(readStep, 1)), writeStep_(std::max<std::size_t>(writeStep, 1))
    {
    }

    // Bytes of the source taken so far.
    std::size_t read() const { return read_; }
    const std::vector<std::uint8_t>& target() const { return target_; }

protected:
    ssize_t ReadSource(void* buffer, std::size_t size) override
    {
        const std::size_t n = std::min({size, readStep_, source_.size() - read_});
        if (n > 0) std::memcpy(buffer, source_.data() + read_, n);
        read_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t WriteTarget(const void* buffer, std::size_t size) override
    {
        const std::size_t n = std::min(size, writeStep_);
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        target_.insert(target_.end(), bytes, bytes + n);
        return static_cast<ssize_t>(n);
    }

private:
    std::span<const std::uint8_t> source_;
    std::size_t readStep_;
    std::size_t writeStep_;
    std::size_t read_ = 0;
    std::vector<std::uint8_t> target_;
};

}  // namespace zarvelo::test
