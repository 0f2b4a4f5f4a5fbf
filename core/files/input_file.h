#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/files/file_end.h"
#include "core/files/file_ref.h"

namespace zarvelo {

// The source of a transform, read in large chunks.
class InputFile : public FileEnd {
public:
    explicit InputFile(FileLayer& files, const std::atomic<int>* stop = nullptr) : FileEnd(files, stop) {}
    ~InputFile() { Close(); }

    // SourceNotOpened when the source cannot be read (missing, no right,
    // a directory, an empty path); Cancelled when a stop came while a FIFO
    // waited for its writer.
    TransformResult Open(const FileRef& source);
    // The size of a regular file, as it was when opened; none for pipes and
    // devices. Only a hint: files in /proc report 0, and a file may grow.
    std::optional<std::uint64_t> Size() const { return size_; }
    // The permission bits of a regular file; none for pipes and devices.
    std::optional<mode_t> Permissions() const { return permissions_; }
    // Fills `size` bytes, fewer only at the end of the input; -1 on a read
    // error or a stop.
    std::ptrdiff_t ReadUpTo(std::uint8_t* buffer, std::size_t size);
    void Close();

private:
    int fd_ = -1;
    bool owned_ = false;
    std::optional<std::uint64_t> size_;
    std::optional<mode_t> permissions_;
};

}  // namespace zarvelo
