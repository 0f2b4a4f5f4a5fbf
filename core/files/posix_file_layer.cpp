#include "core/files/posix_file_layer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

// Sources and targets of 2 GiB and more on 32-bit hosts too: the build
// defines _FILE_OFFSET_BITS=64, and a build without it must not pass.
static_assert(sizeof(off_t) == 8, "off_t is 32 bits wide: build with -D_FILE_OFFSET_BITS=64");

namespace zarvelo {

namespace {

constexpr int kOpen = O_CLOEXEC | O_NOCTTY;

std::string ProcName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

FileLayer& FileLayer::System()
{
    static PosixFileLayer system(std::getenv("ZARVELO_NO_TMPFILE") == nullptr);
    return system;
}

int PosixFileLayer::OpenForReading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | kOpen); }
int PosixFileLayer::OpenForWriting(const std::string& path) { return ::open(path.c_str(), O_WRONLY | kOpen); }

int PosixFileLayer::CreateExclusive(const std::string& path, mode_t mode)
{
    return ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | kOpen, mode);
}

int PosixFileLayer::CreateUnnamed(const std::string& dir, mode_t mode)
{
    if (!unnamedTemporaries_) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd < 0) {
        // Kernels and file systems without O_TMPFILE say so in these ways.
        if (errno == EISDIR || errno == EINVAL) errno = EOPNOTSUPP;
        return -1;
    }
    for (LinkWay way : {LinkWay::ProcName, LinkWay::Descriptor}) {
        if (CanLinkVia(fd, dir, way)) {
            std::lock_guard lock(mutex_);
            ways_[fd] = way;
            return fd;
        }
    }
    // An unnamed file that could never be named.
    ::close(fd);
    errno = EOPNOTSUPP;
    return -1;
}

int PosixFileLayer::Close(int fd)
{
    {
        std::lock_guard lock(mutex_);
        ways_.erase(fd);
    }
    return ::close(fd);
}

ssize_t PosixFileLayer::Read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }

ssize_t PosixFileLayer::ReadAt(int fd, void* buffer, std::size_t size, off_t offset)
{
    return ::pread(fd, buffer, size, offset);
}

ssize_t PosixFileLayer::Write(int fd, const void* buffer, std::size_t size) { return ::write(fd, buffer, size); }
off_t PosixFileLayer::Offset(int fd) { return ::lseek(fd, 0, SEEK_CUR); }
int PosixFileLayer::Truncate(int fd, off_t size) { return ::ftruncate(fd, size); }
int PosixFileLayer::Sync(int fd) { return ::fsync(fd); }

int PosixFileLayer::SyncDirectory(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

int PosixFileLayer::Stat(int fd, struct stat& st) { return ::fstat(fd, &st); }
int PosixFileLayer::StatPath(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st); }
int PosixFileLayer::LinkStat(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st); }

int PosixFileLayer::ReadLink(const std::string& path, std::string& text)
{
    text.assign(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n < 0) return -1;
    if (static_cast<std::size_t>(n) >= text.size()) {
        errno = ENAMETOOLONG;
        return -1;
    }
    text.resize(static_cast<std::size_t>(n));
    return 0;
}

bool PosixFileLayer::MayWrite(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }
bool PosixFileLayer::IsTerminal(int fd) { return ::isatty(fd) == 1; }
int PosixFileLayer::Rename(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()); }

int PosixFileLayer::RenameNoReplace(const std::string& from, const std::string& to)
{
    const int renamed = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    // A kernel from before renameat2 cannot refuse either.
    if (renamed != 0 && errno == ENOSYS) errno = EINVAL;
    return renamed;
}

int PosixFileLayer::Link(const std::string& from, const std::string& to) { return ::link(from.c_str(), to.c_str()); }

int PosixFileLayer::LinkUnnamed(int fd, const std::string& to)
{
    LinkWay way = LinkWay::ProcName;
    {
        std::lock_guard lock(mutex_);
        const auto found = ways_.find(fd);
        if (found == ways_.end()) {
            errno = EBADF;
            return -1;
        }
        way = found->second;
    }
    return LinkVia(fd, to, way);
}

int PosixFileLayer::Unlink(const std::string& path) { return ::unlink(path.c_str()); }

int PosixFileLayer::LinkVia(int fd, const std::string& to, LinkWay way)
{
    switch (way) {
    case LinkWay::ProcName: return ::linkat(AT_FDCWD, ProcName(fd).c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW);
    case LinkWay::Descriptor: return ::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH);
    }
    errno = EOPNOTSUPP;
    return -1;
}

bool PosixFileLayer::CanLinkVia(int fd, const std::string& dir, LinkWay way)
{
    // The kernel looks up the file to be linked before the new name, and a
    // name ending in "." is never made: EEXIST says the way works, any other
    // failure (ENOENT without /proc or the privilege) that it does not. The
    // plain link, not an override: a probe is no call of the run's.
    const std::string existing = dir + "/.";
    return PosixFileLayer::LinkVia(fd, existing, way) != 0 && errno == EEXIST;
}

void PosixFileLayer::AdoptAttributes(int fd, const std::string& old, const struct stat& oldStat)
{
    // All best effort: a file system that refuses them still gets the right content.
    if (::geteuid() == 0 && ::fchown(fd, oldStat.st_uid, oldStat.st_gid) != 0) {}
    if (::fchmod(fd, oldStat.st_mode & 07777) != 0) {}
    ssize_t size = ::listxattr(old.c_str(), nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(static_cast<std::size_t>(size));
    size = ::listxattr(old.c_str(), names.data(), names.size());
    if (size <= 0) return;
    std::vector<char> value;
    for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
        const ssize_t length = ::getxattr(old.c_str(), name, nullptr, 0);
        if (length < 0) continue;
        value.resize(static_cast<std::size_t>(length) + 1);
        const ssize_t got = ::getxattr(old.c_str(), name, value.data(), value.size());
        if (got < 0) continue;
        (void)::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(got), 0);
    }
}

std::string PosixFileLayer::TemporaryDirectory()
{
    // As mktemp(1) and the C library's tmpfile take it.
    const char* dir = std::getenv("TMPDIR");
    return dir && dir[0] == '/' ? dir : "/tmp";
}

std::uint64_t PosixFileLayer::NameBits()
{
    // The names need not be secret, only unlikely to meet another run's, so
    // where the kernel's generator fails (a sandbox without getrandom or
    // /dev) the clock, the process, the stack and a count of the calls are
    // mixed instead.
    std::uint64_t bits = 0;
    ssize_t got;
    while ((got = ::getrandom(&bits, sizeof bits, GRND_NONBLOCK)) < 0 && errno == EINTR) {}
    if (got == static_cast<ssize_t>(sizeof bits)) return bits;
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        while ((got = ::read(fd, &bits, sizeof bits)) < 0 && errno == EINTR) {}
        ::close(fd);
        if (got == static_cast<ssize_t>(sizeof bits)) return bits;
    }
    return detail::MixedNameBits();
}

namespace detail {

std::uint64_t MixedNameBits()
{
    // SplitMix64's finaliser: every input bit reaches every output bit, and
    // a step is one to one, so two calls that read the same clock still
    // differ by their count.
    auto mix = [](std::uint64_t z) {
        z += 0x9E3779B97F4A7C15u;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    };
    static std::atomic<std::uint64_t> calls{0};
    auto nanoseconds = [](clockid_t clock) {
        timespec t {};
        ::clock_gettime(clock, &t);
        return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
    };
    const int local = 0;
    std::uint64_t h = mix(nanoseconds(CLOCK_REALTIME));
    h = mix(h ^ nanoseconds(CLOCK_MONOTONIC));
    h = mix(h ^ static_cast<std::uint64_t>(::getpid()));
    h = mix(h ^ reinterpret_cast<std::uintptr_t>(&local));
    return mix(h ^ calls.fetch_add(1));
}

}  // namespace detail

}  // namespace zarvelo
