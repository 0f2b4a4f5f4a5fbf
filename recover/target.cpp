#include "recover/target.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "core/files/file_layer.h"

namespace zarvelo::recover {

namespace {

// Reads exactly `size` bytes at `offset`, or fails.
bool ReadAt(FileLayer& files, int fd, std::uint8_t* out, std::size_t size, off_t offset)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = files.ReadAt(fd, out + got, size - got, offset + off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;  // the file shrank under us
            return false;
        }
        got += std::size_t(n);
    }
    return true;
}

void TakeTail(Target& t, const std::uint8_t* lastTwo) { std::copy(lastTwo, lastTwo + 16, t.tail.begin()); }

}  // namespace

ReadTarget ReadTargetFile(const std::string& path)
{
    ReadTarget r;
    r.target.name = path;
    FileLayer& files = FileLayer::System();
    const int fd = files.OpenForReading(path);
    if (fd < 0) {
        r.status = ReadStatus::NotOpened;
        r.error = errno;
        return r;
    }
    struct stat st {};
    if (files.Stat(fd, st) != 0 || !S_ISREG(st.st_mode)) {
        r.status = ReadStatus::NotOpened;
        r.error = S_ISDIR(st.st_mode) ? EISDIR : errno ? errno : EINVAL;
        files.Close(fd);
        return r;
    }
    Target& t = r.target;
    t.size = std::uint64_t(st.st_size);
    t.head.resize(std::size_t(std::min<std::uint64_t>(t.size, kHeadBytes)));
    std::uint8_t tail[16] = {};
    bool ok = ReadAt(files, fd, t.head.data(), t.head.size(), 0);
    if (ok && t.size >= 24) ok = ReadAt(files, fd, tail, sizeof tail, off_t(t.size / 8 * 8 - 16));
    if (!ok) {
        r.status = ReadStatus::NotRead;
        r.error = errno;
    }
    files.Close(fd);
    if (t.size >= 24) TakeTail(t, tail);
    return r;
}

Target TargetOf(std::string name, const std::vector<std::uint8_t>& bytes)
{
    Target t;
    t.name = std::move(name);
    t.size = bytes.size();
    t.head.assign(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(bytes.size(), kHeadBytes)));
    if (t.size >= 24) TakeTail(t, bytes.data() + t.size / 8 * 8 - 16);
    return t;
}

}  // namespace zarvelo::recover
