#include "core/file_io.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

// Sources and targets of 2 GiB and more on 32-bit hosts too: the build
// defines _FILE_OFFSET_BITS=64, and a build without it must not pass.
static_assert(sizeof(off_t) == 8, "off_t is 32 bits wide: build with -D_FILE_OFFSET_BITS=64");

namespace zarvelo {

ssize_t FileLayer::Read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }
ssize_t FileLayer::Write(int fd, const void* buffer, std::size_t size) { return ::write(fd, buffer, size); }
int FileLayer::Sync(int fd) { return ::fsync(fd); }
int FileLayer::Rename(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()); }

int FileLayer::Link(int fd, const std::string& to)
{
    // linkat with AT_EMPTY_PATH needs a privilege; the /proc name does not.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW);
}

FileLayer& FileLayer::System()
{
    static FileLayer system;
    return system;
}

// --- source -------------------------------------------------------------

TransformResult InputFile::Open(const FileRef& source)
{
    Close();
    if (source.IsDescriptor()) {
        fd_ = source.fd;
        owned_ = false;
    } else {
        if (source.path.empty()) return TransformResult::SourceNotOpened;
        fd_ = ::open(source.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) return TransformResult::SourceNotOpened;
        owned_ = true;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
        Close();
        return TransformResult::SourceNotOpened;
    }
    if (S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
    return TransformResult::Done;
}

std::ptrdiff_t InputFile::ReadUpTo(std::uint8_t* buffer, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = files_.Read(fd_, buffer + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<std::ptrdiff_t>(got);
}

void InputFile::Close()
{
    if (fd_ >= 0 && owned_) ::close(fd_);
    fd_ = -1;
    owned_ = false;
    size_.reset();
}

// --- target -------------------------------------------------------------

namespace {

std::string DirectoryOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links to the name they finally lead to, so that the
// target is replaced where it really lives and the links stay links. A link
// to nothing yet leads to the file it would create.
std::optional<std::string> ResolveLinks(std::string path)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) return std::nullopt;
        link.resize(static_cast<std::size_t>(n));
        path = (link.front() == '/') ? link : DirectoryOf(path) + "/" + link;
    }
    return std::nullopt;  // a loop of links
}

std::string RandomSuffix()
{
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) != sizeof bits) bits = static_cast<std::uint64_t>(::getpid()) << 20 ^ std::uint64_t(std::rand());
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int i = 0; i < 10; ++i, bits /= 36) s += digits[bits % 36];
    return s;
}

std::string TempNameFor(const std::string& finalPath)
{
    return DirectoryOf(finalPath) + "/." + BaseNameOf(finalPath) + "." + RandomSuffix() + ".tmp";
}

}  // namespace

TransformResult OutputFile::Open(const FileRef& target)
{
    Discard();
    if (target.IsDescriptor()) {
        fd_ = target.fd;
        owned_ = false;
        direct_ = true;
        return TransformResult::Done;
    }
    if (target.path.empty()) return TransformResult::TargetNotOpened;

    const auto resolved = ResolveLinks(target.path);
    if (!resolved) return TransformResult::TargetNotOpened;
    finalPath_ = *resolved;

    struct stat st {};
    const bool exists = ::stat(finalPath_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return TransformResult::TargetNotOpened;
    if (exists && S_ISDIR(st.st_mode)) return TransformResult::TargetNotOpened;

    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe has no directory entry of ours to replace; it is
        // written as it is and never removed.
        fd_ = ::open(finalPath_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) return TransformResult::TargetNotOpened;
        owned_ = true;
        direct_ = true;
        return TransformResult::Done;
    }
    // A read-only target is refused as before, although the rename could replace it.
    if (exists && ::access(finalPath_.c_str(), W_OK) != 0) return TransformResult::TargetNotOpened;

    const std::string dir = DirectoryOf(finalPath_);
    const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ >= 0) {
        unnamed_ = true;
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        // File systems without unnamed temporary files get a named one.
        for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
            tempPath_ = TempNameFor(finalPath_);
            fd_ = ::open(tempPath_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) tempPath_.clear();
    }
    if (fd_ < 0) return TransformResult::TargetNotOpened;
    owned_ = true;
    replaces_ = exists;

    if (exists) {
        // The new file takes the old one's place, so it keeps its rights and,
        // where we may, its owner. Both are best effort: a file system that
        // refuses them still gets the right content.
        if (::fchmod(fd_, mode) != 0) {}
        if (::geteuid() == 0 && ::fchown(fd_, st.st_uid, st.st_gid) != 0) {}
    }
    return TransformResult::Done;
}

bool OutputFile::Write(const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = files_.Write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool OutputFile::Publish()
{
    bool named = false;
    // A new target gets the file's name at once: a link never replaces, so
    // there is no instant at which a kill leaves a stray name. An existing
    // target can only be replaced by renaming a named copy over it.
    if (unnamed_ && !replaces_) {
        if (files_.Link(fd_, finalPath_) == 0) {
            named = true;
        } else if (errno != EEXIST) {
            return false;  // EEXIST: another file took the name meanwhile; replace it like any other
        }
    }
    if (!named) {
        for (int attempt = 0; unnamed_ && attempt < 16 && tempPath_.empty(); ++attempt) {
            std::string name = TempNameFor(finalPath_);
            if (files_.Link(fd_, name) == 0)
                tempPath_ = std::move(name);
            else if (errno != EEXIST)
                return false;
        }
        if (tempPath_.empty()) return false;
        if (files_.Rename(tempPath_, finalPath_) != 0) return false;
        tempPath_.clear();
    }
    unnamed_ = false;

    // Makes the new name last through a crash. The file is complete and in
    // place by now, and a lost name would only bring back the old state, so
    // a failure here is no failure of the run.
    const int dirFd = ::open(DirectoryOf(finalPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool OutputFile::Commit()
{
    if (fd_ < 0) return false;
    bool ok = true;
    if (direct_) {
        // Pipes and character devices cannot be synced; that is no failure.
        if (files_.Sync(fd_) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) ok = false;
    } else {
        ok = files_.Sync(fd_) == 0 && Publish();
    }
    if (!ok) {
        Discard();
        return false;
    }
    // The data is on the device and under its name by now: an error of the
    // close cannot take it back, and reporting the run as failed would be wrong.
    if (owned_) ::close(fd_);
    fd_ = -1;
    owned_ = false;
    direct_ = false;
    return true;
}

void OutputFile::Discard()
{
    if (fd_ >= 0 && owned_) ::close(fd_);
    fd_ = -1;
    owned_ = false;
    direct_ = false;
    unnamed_ = false;
    replaces_ = false;
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
    finalPath_.clear();
}

bool SameFile(const FileRef& a, const FileRef& b)
{
    auto identify = [](const FileRef& f, struct stat& st) {
        return f.IsDescriptor() ? ::fstat(f.fd, &st) == 0 : (!f.path.empty() && ::stat(f.path.c_str(), &st) == 0);
    };
    struct stat sa {}, sb {};
    return identify(a, sa) && identify(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace zarvelo
