#include "core/files/input_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/files/file_layer.h"

namespace zarvelo {

TransformResult InputFile::Open(const FileRef& source)
{
    Close();
    Restart();
    if (source.IsDescriptor()) {
        fd_ = source.fd;
        owned_ = false;
    } else {
        if (source.path.empty()) {
            error_ = ENOENT;
            return TransformResult::SourceNotOpened;
        }
        // A FIFO blocks the open until a writer comes; a stop ends the wait.
        const TransformResult opened =
            OpenWaiting(&FileLayer::OpenForReading, source.path, TransformResult::SourceNotOpened, fd_);
        if (opened != TransformResult::Done) return opened;
        owned_ = true;
    }
    struct stat st {};
    if (files_.Stat(fd_, st) != 0 || S_ISDIR(st.st_mode)) {
        error_ = S_ISDIR(st.st_mode) ? EISDIR : errno;
        Close();
        return TransformResult::SourceNotOpened;
    }
    if (S_ISREG(st.st_mode)) {
        size_ = static_cast<std::uint64_t>(st.st_size);
        permissions_ = st.st_mode & 0777;
    }
    return TransformResult::Done;
}

std::ptrdiff_t InputFile::ReadUpTo(std::uint8_t* buffer, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        if (Stopping()) {
            stopped_ = true;
            return -1;
        }
        const ssize_t n = files_.Read(fd_, buffer + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<std::ptrdiff_t>(got);
}

void InputFile::Close()
{
    if (fd_ >= 0 && owned_) files_.Close(fd_);
    fd_ = -1;
    owned_ = false;
    size_.reset();
    permissions_.reset();
}

}  // namespace zarvelo
