#include "core/file_io.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

// Sources and targets of 2 GiB and more on 32-bit hosts too: the build
// defines _FILE_OFFSET_BITS=64, and a build without it must not pass.
static_assert(sizeof(off_t) == 8, "off_t is 32 bits wide: build with -D_FILE_OFFSET_BITS=64");

namespace zarvelo {

ssize_t FileLayer::Read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }
ssize_t FileLayer::Write(int fd, const void* buffer, std::size_t size) { return ::write(fd, buffer, size); }
int FileLayer::Sync(int fd) { return ::fsync(fd); }
int FileLayer::Rename(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()); }

namespace {

std::string ProcName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

int FileLayer::Link(int fd, const std::string& to, LinkWay way)
{
    switch (way) {
    case LinkWay::ProcName: return ::linkat(AT_FDCWD, ProcName(fd).c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW);
    case LinkWay::Descriptor: return ::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH);
    case LinkWay::None: break;
    }
    errno = EOPNOTSUPP;
    return -1;
}

bool FileLayer::CanLink(int fd, const std::string& dir, LinkWay way)
{
    // The kernel looks up the file to be linked before the new name, and a
    // name ending in "." is never made: EEXIST says the way works, any other
    // failure (ENOENT without /proc or the privilege) that it does not. The
    // plain link, not an override: a probe is no call of the run's.
    const std::string existing = dir + "/.";
    return FileLayer::Link(fd, existing, way) != 0 && errno == EEXIST;
}

int FileLayer::Stat(int fd, struct stat& st) { return ::fstat(fd, &st); }

FileLayer& FileLayer::System()
{
    static FileLayer system = [] {
        FileLayer layer;
        layer.unnamedTemporaries = std::getenv("ZARVELO_NO_TMPFILE") == nullptr;
        return layer;
    }();
    return system;
}

namespace {

// The names of the named temporary files being written, for a signal
// handler to remove. A handler may touch nothing but lock-free atomics and
// memory that stays put, hence fixed slots; a run needs one at a time, and
// more than a few runs in one process are not made.
struct TempSlot {
    std::atomic<bool> taken{false};
    std::atomic<bool> named{false};
    char path[PATH_MAX];
};
std::array<TempSlot, 8> g_tempSlots;
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler reads the slots");

// Called before the file is made, so that no instant has a file without its
// entry. -1 when no slot is free or the name too long: the file is then only
// removed by the usual clean-up.
int RememberTempName(const std::string& path)
{
    if (path.size() >= PATH_MAX) return -1;
    for (std::size_t i = 0; i < g_tempSlots.size(); ++i) {
        bool free = false;
        if (!g_tempSlots[i].taken.compare_exchange_strong(free, true)) continue;
        std::memcpy(g_tempSlots[i].path, path.c_str(), path.size() + 1);
        g_tempSlots[i].named.store(true);
        return static_cast<int>(i);
    }
    return -1;
}

void ForgetTempSlot(int slot)
{
    if (slot < 0) return;
    g_tempSlots[static_cast<std::size_t>(slot)].named.store(false);
    g_tempSlots[static_cast<std::size_t>(slot)].taken.store(false);
}

}  // namespace

void RemoveNamedTemporaries()
{
    for (TempSlot& slot : g_tempSlots)
        if (slot.named.load()) ::unlink(slot.path);
}

// --- both ends ----------------------------------------------------------

void FileEnd::Restart()
{
    error_ = 0;
    stopped_ = false;
    aborted_ = false;
}

TransformResult FileEnd::OpenWaiting(const std::string& path, int flags, TransformResult failure)
{
    while (!Stopping() && (fd_ = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY)) < 0) {
        if (errno != EINTR) {
            error_ = errno;
            return failure;
        }
    }
    if (fd_ < 0) {
        stopped_ = true;
        return TransformResult::Cancelled;
    }
    owned_ = true;
    return TransformResult::Done;
}

// --- source -------------------------------------------------------------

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
        const TransformResult opened = OpenWaiting(source.path, O_RDONLY, TransformResult::SourceNotOpened);
        if (opened != TransformResult::Done) return opened;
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
    if (fd_ >= 0 && owned_) ::close(fd_);
    fd_ = -1;
    owned_ = false;
    size_.reset();
    permissions_.reset();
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

// Bits for a temporary file's name. They need not be secret, only unlikely
// to meet another run's, so where the kernel's generator fails (a sandbox
// without getrandom or /dev) the clock, the process, the stack and a count
// of the calls are mixed instead.
std::uint64_t NameBits()
{
    std::uint64_t bits = 0;
    ssize_t got;
#ifdef __EMSCRIPTEN__
    got = ::getentropy(&bits, sizeof bits) == 0 ? static_cast<ssize_t>(sizeof bits) : -1;  // no getrandom there
#else
    while ((got = ::getrandom(&bits, sizeof bits, GRND_NONBLOCK)) < 0 && errno == EINTR) {}
#endif
    if (got == static_cast<ssize_t>(sizeof bits)) return bits;
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        while ((got = ::read(fd, &bits, sizeof bits)) < 0 && errno == EINTR) {}
        ::close(fd);
        if (got == static_cast<ssize_t>(sizeof bits)) return bits;
    }
    return detail::MixedNameBits();
}

std::string RandomSuffix()
{
    std::uint64_t bits = NameBits();
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int i = 0; i < 10; ++i, bits /= 36) s += digits[bits % 36];
    return s;
}

// Short whatever the target's name: a name near the file system's limit of
// 255 bytes must still be replaceable.
std::string TempNameFor(const std::string& finalPath)
{
    return DirectoryOf(finalPath) + "/.zarvelo-" + RandomSuffix() + ".tmp";
}

bool LacksPermission(int error) { return error == EACCES || error == EPERM; }

// Extended attributes of the old target, ACLs among them, onto the new file.
// What the file system does not support, or we may not set, is skipped.
void CopyAttributes(const std::string& from, int to)
{
#ifdef __EMSCRIPTEN__
    // The browser's files have none, and its C library no calls for them.
    (void)from;
    (void)to;
#else
    ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(static_cast<std::size_t>(size));
    size = ::listxattr(from.c_str(), names.data(), names.size());
    if (size <= 0) return;
    std::vector<char> value;
    for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
        const ssize_t length = ::getxattr(from.c_str(), name, nullptr, 0);
        if (length < 0) continue;
        value.resize(static_cast<std::size_t>(length) + 1);
        const ssize_t got = ::getxattr(from.c_str(), name, value.data(), value.size());
        if (got < 0) continue;
        (void)::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0);
    }
#endif
}

}  // namespace

TransformResult OutputFile::Open(const FileRef& target, std::optional<mode_t> permissions)
{
    Discard();
    Restart();
    if (target.IsDescriptor()) {
        fd_ = target.fd;
        owned_ = false;
        direct_ = true;
        return TransformResult::Done;
    }
    auto refuse = [this](int why) {
        error_ = why;
        return TransformResult::TargetNotOpened;
    };
    if (target.path.empty()) return refuse(ENOENT);

    // /dev/stdout, /dev/fd/N and >(...) lead to a pipe by a link that only
    // the kernel can follow (its text is "pipe:[N]"): what the path opens as
    // decides, not what its links say.
    struct stat st {};
    if (::stat(target.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        // A device or a pipe has no directory entry of ours to replace; it is
        // written as it is and never removed.
        // A FIFO blocks the open until a reader comes; a stop ends the wait.
        const TransformResult opened = OpenWaiting(target.path, O_WRONLY, TransformResult::TargetNotOpened);
        direct_ = opened == TransformResult::Done;
        return opened;
    }

    const auto resolved = ResolveLinks(target.path);
    if (!resolved) return refuse(ELOOP);
    finalPath_ = *resolved;

    const bool exists = ::stat(finalPath_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return refuse(errno);
    if (exists && S_ISDIR(st.st_mode)) return refuse(EISDIR);
    // A read-only target is refused as before, although the rename could replace it.
    if (exists && ::access(finalPath_.c_str(), W_OK) != 0) return refuse(errno);

    const std::string dir = DirectoryOf(finalPath_);
    // The kernel takes the umask off: a new target is never more open than
    // its source.
    const mode_t mode = exists ? (st.st_mode & 07777) : permissions.value_or(0666);
    int why = 0;
    bool named = !files_.unnamedTemporaries;
    if (!named) {
        fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            for (FileLayer::LinkWay way : {FileLayer::LinkWay::ProcName, FileLayer::LinkWay::Descriptor}) {
                if (files_.CanLink(fd_, dir, way)) {
                    linkWay_ = way;
                    break;
                }
            }
            unnamed_ = linkWay_ != FileLayer::LinkWay::None;
            if (!unnamed_) {
                // An unnamed file that could never be named: a named one from the start.
                ::close(fd_);
                fd_ = -1;
                named = true;
            }
        } else {
            why = errno;
            // File systems without unnamed temporary files get a named one.
            named = why == EOPNOTSUPP || why == EISDIR || why == EINVAL;
        }
    }
    for (int attempt = 0; named && attempt < 16 && fd_ < 0; ++attempt) {
        tempPath_ = TempNameFor(finalPath_);
        tempSlot_ = RememberTempName(tempPath_);
        fd_ = ::open(tempPath_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
        if (fd_ < 0) {
            why = errno;
            ForgetTempName();
            if (why != EEXIST) break;
        }
    }
    if (fd_ < 0) {
        if (exists && LacksPermission(why)) return OpenInPlace(why) ? TransformResult::Done : refuse(error_);
        return refuse(why);
    }
    owned_ = true;
    replaces_ = exists;

    if (exists) {
        // The new file takes the old one's place, so it keeps its rights and,
        // where we may, its owner. All best effort: a file system that
        // refuses them still gets the right content.
        if (::geteuid() == 0 && ::fchown(fd_, st.st_uid, st.st_gid) != 0) {}
        if (::fchmod(fd_, mode) != 0) {}
        CopyAttributes(finalPath_, fd_);
    }
    return TransformResult::Done;
}

bool OutputFile::OpenInPlace(int why)
{
    // Not truncated yet: a run that fails before its first write leaves the
    // old content whole.
    fd_ = ::open(finalPath_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
        error_ = why;
        return false;
    }
    owned_ = true;
    inPlace_ = true;
    return true;
}

bool OutputFile::Write(const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        if (Stopping()) {
            stopped_ = true;
            return false;
        }
        const ssize_t n = files_.Write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        if (n == 0) {
            error_ = errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        written_ += static_cast<std::uint64_t>(n);
    }
    return true;
}

void OutputFile::ForgetTempName()
{
    ForgetTempSlot(tempSlot_);
    tempSlot_ = -1;
    tempPath_.clear();
}

// For a directory that lets us make a file but not rename it over the
// target (sticky, the target someone else's): the complete copy is written
// over the target in place, then removed.
bool OutputFile::CopyOverTarget()
{
    const int target = ::open(finalPath_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (target < 0) return false;
    std::vector<std::uint8_t> buffer(1 << 20);
    bool ok = ::lseek(fd_, 0, SEEK_SET) == 0;
    std::uint64_t copied = 0;
    while (ok) {
        const ssize_t n = files_.Read(fd_, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = files_.Write(target, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            if (w > 0) done += w;
        }
        copied += static_cast<std::uint64_t>(n);
    }
    ok = ok && ::ftruncate(target, static_cast<off_t>(copied)) == 0 && files_.Sync(target) == 0;
    if (!ok) error_ = errno;
    ::close(target);
    return ok;
}

bool OutputFile::Publish()
{
    bool named = false;
    // A new target gets the file's name at once: a link never replaces, so
    // there is no instant at which a kill leaves a stray name. An existing
    // target can only be replaced by renaming a named copy over it.
    if (unnamed_ && !replaces_) {
        if (files_.Link(fd_, finalPath_, linkWay_) == 0) {
            named = true;
        } else if (errno != EEXIST) {
            error_ = errno;
            return false;  // EEXIST: another file took the name meanwhile; replace it like any other
        }
    }
    if (!named) {
        for (int attempt = 0; unnamed_ && attempt < 16 && tempPath_.empty(); ++attempt) {
            std::string name = TempNameFor(finalPath_);
            tempSlot_ = RememberTempName(name);
            if (files_.Link(fd_, name, linkWay_) == 0) {
                tempPath_ = std::move(name);
            } else {
                error_ = errno;
                ForgetTempSlot(tempSlot_);
                tempSlot_ = -1;
                if (error_ != EEXIST) return false;
            }
        }
        if (tempPath_.empty()) return false;
        if (files_.Rename(tempPath_, finalPath_) != 0) {
            error_ = errno;
            if (!(replaces_ && LacksPermission(error_) && CopyOverTarget())) return false;
            ::unlink(tempPath_.c_str());
        }
        ForgetTempName();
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
    } else if (inPlace_) {
        ok = ::ftruncate(fd_, static_cast<off_t>(written_)) == 0 && files_.Sync(fd_) == 0;
    } else {
        ok = files_.Sync(fd_) == 0 && Publish();
    }
    if (!ok) {
        if (error_ == 0) error_ = errno;
        const int error = error_;
        Discard();
        error_ = error;
        return false;
    }
    // The data is on the device and under its name by now: an error of the
    // close cannot take it back, and reporting the run as failed would be wrong.
    if (owned_) ::close(fd_);
    fd_ = -1;
    owned_ = false;
    direct_ = false;
    inPlace_ = false;
    return true;
}

void OutputFile::Discard()
{
    if (fd_ >= 0 && owned_) ::close(fd_);
    fd_ = -1;
    owned_ = false;
    direct_ = false;
    inPlace_ = false;
    unnamed_ = false;
    linkWay_ = FileLayer::LinkWay::None;
    replaces_ = false;
    written_ = 0;
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    ForgetTempName();
    finalPath_.clear();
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

bool SameFile(const FileRef& a, const FileRef& b)
{
    auto identify = [](const FileRef& f, struct stat& st) {
        return f.IsDescriptor() ? ::fstat(f.fd, &st) == 0 : (!f.path.empty() && ::stat(f.path.c_str(), &st) == 0);
    };
    struct stat sa {}, sb {};
    // Inode 0 is no identity: the WebAssembly build's C library answers so
    // for any descriptor, with no file system behind it.
    return identify(a, sa) && identify(b, sb) && sa.st_ino != 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace zarvelo
