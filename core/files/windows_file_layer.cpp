#include "core/files/windows_file_layer.h"

#include <windows.h>
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <climits>
#include <thread>

// Sources and targets of 2 GiB and more: the build defines
// _FILE_OFFSET_BITS=64, and a build without it must not pass.
static_assert(sizeof(off_t) == 8, "off_t is 32 bits wide: build with -D_FILE_OFFSET_BITS=64");

namespace zarvelo {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Fails with the errno number of the thread's last Windows error.
template <class T = int>
T Fail(DWORD error = ::GetLastError())
{
    errno = ErrnoOfWindowsError(error);
    return T(-1);
}

bool IsSharingViolation(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// Calls `attempt` (which returns false with the thread's last error set)
// until it succeeds, fails otherwise than by a sharing violation, or `wait`
// has passed: another program's hold on a file is mostly short.
template <class Attempt>
bool RetrySharing(std::chrono::milliseconds wait, Attempt attempt)
{
    const auto until = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(5);
    for (;;) {
        if (attempt()) return true;
        const DWORD error = ::GetLastError();
        if (!IsSharingViolation(error) || std::chrono::steady_clock::now() >= until) {
            ::SetLastError(error);
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
}

HANDLE HandleOf(int fd)
{
    const intptr_t h = ::_get_osfhandle(fd);
    if (h == -1 || h == -2) {
        errno = EBADF;
        return INVALID_HANDLE_VALUE;
    }
    return reinterpret_cast<HANDLE>(h);
}

// A descriptor of the C run-time over the handle, which is then its to close.
int Adopt(HANDLE h)
{
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        ::CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

int Open(const std::string& path, DWORD access, DWORD disposition, DWORD flags, std::chrono::milliseconds wait)
{
    std::wstring wide;
    if (!WidenUtf8(path, wide)) {
        errno = EINVAL;
        return -1;
    }
    HANDLE h = INVALID_HANDLE_VALUE;
    const bool opened = RetrySharing(wait, [&] {
        h = ::CreateFileW(wide.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
        return h != INVALID_HANDLE_VALUE;
    });
    if (!opened) return Fail();
    return Adopt(h);
}

std::int64_t UnixSeconds(const FILETIME& t)
{
    // 100 ns steps since 1601.
    const std::uint64_t ticks = (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return std::int64_t(ticks / 10000000u) - 11644473600;
}

int StatHandle(HANDLE h, struct stat& st)
{
    st = {};
    switch (::GetFileType(h)) {
    case FILE_TYPE_CHAR: st.st_mode = S_IFCHR | 0666; return 0;
    case FILE_TYPE_PIPE: st.st_mode = S_IFIFO | 0600; return 0;
    case FILE_TYPE_DISK: break;
    default:
        if (::GetLastError() != NO_ERROR) return Fail();
        st.st_mode = S_IFCHR | 0666;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info {};
    if (!::GetFileInformationByHandle(h, &info)) return Fail();
    const bool dir = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    const bool readOnly = info.dwFileAttributes & FILE_ATTRIBUTE_READONLY;
    st.st_mode = (dir ? S_IFDIR | 0777 : S_IFREG | 0666) & ~(readOnly ? 0222 : 0);
    st.st_size = off_t((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    st.st_nlink = short(info.nNumberOfLinks);
    st.st_dev = info.dwVolumeSerialNumber;
    st.st_mtime = UnixSeconds(info.ftLastWriteTime);
    st.st_atime = UnixSeconds(info.ftLastAccessTime);
    st.st_ctime = UnixSeconds(info.ftCreationTime);
    return 0;
}

// Opens `path` for looking at it only, which no other program's hold refuses.
HANDLE OpenToLook(const std::string& path)
{
    std::wstring wide;
    if (!WidenUtf8(path, wide)) {
        ::SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

int Move(const std::string& from, const std::string& to, DWORD flags, std::chrono::milliseconds wait)
{
    std::wstring wideFrom, wideTo;
    if (!WidenUtf8(from, wideFrom) || !WidenUtf8(to, wideTo)) {
        errno = EINVAL;
        return -1;
    }
    const bool moved = RetrySharing(wait, [&] {
        if (::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags | MOVEFILE_WRITE_THROUGH)) return true;
        // Windows refuses to replace a file that another program holds
        // without delete sharing by ERROR_ACCESS_DENIED, which would read as
        // a folder that denies us: the target's own open tells which it is.
        if (::GetLastError() == ERROR_ACCESS_DENIED && (flags & MOVEFILE_REPLACE_EXISTING)) {
            HANDLE h = ::CreateFileW(wideTo.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            const DWORD why = h == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_ACCESS_DENIED;
            if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
            ::SetLastError(IsSharingViolation(why) ? why : ERROR_ACCESS_DENIED);
        }
        return false;
    });
    return moved ? 0 : Fail();
}

}  // namespace

FileLayer& FileLayer::System()
{
    static WindowsFileLayer system;
    return system;
}

bool WidenUtf8(const std::string& text, std::wstring& wide)
{
    wide.clear();
    if (text.empty()) return true;
    if (text.size() > INT_MAX) return false;
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
    if (n <= 0) return false;
    wide.resize(std::size_t(n));
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), wide.data(), n) == n;
}

bool NarrowToUtf8(const std::wstring& wide, std::string& text)
{
    text.clear();
    if (wide.empty()) return true;
    if (wide.size() > INT_MAX) return false;
    const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), int(wide.size()), nullptr, 0,
                                        nullptr, nullptr);
    if (n <= 0) return false;
    text.resize(std::size_t(n));
    return ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), int(wide.size()), text.data(), n,
                                 nullptr, nullptr) == n;
}

int ErrnoOfWindowsError(unsigned long error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
    // Another program's doing, and over soon: it holds the file, maps it,
    // or is deleting it while someone still has it open.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_DELETE_PENDING: return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK: return EINVAL;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED: return EPIPE;
    case ERROR_OPERATION_ABORTED: return EINTR;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: return EOPNOTSUPP;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    default: return EIO;
    }
}

int WindowsFileLayer::OpenForReading(const std::string& path)
{
    // A folder opens too, as on Linux, so that the run can say what it is.
    return Open(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN,
                sharingWait_);
}

int WindowsFileLayer::OpenForWriting(const std::string& path)
{
    return Open(path, GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, sharingWait_);
}

int WindowsFileLayer::CreateExclusive(const std::string& path, mode_t)
{
    // DELETE access and delete sharing: the file can be renamed into place
    // while it is open, by this handle's process and by MoveFileExW.
    return Open(path, GENERIC_READ | GENERIC_WRITE | DELETE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, sharingWait_);
}

int WindowsFileLayer::CreateUnnamed(const std::string&, mode_t)
{
    errno = EOPNOTSUPP;
    return -1;
}

int WindowsFileLayer::Close(int fd) { return ::_close(fd); }

ssize_t WindowsFileLayer::Read(int fd, void* buffer, std::size_t size)
{
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return -1;
    DWORD got = 0;
    if (!::ReadFile(h, buffer, DWORD(std::min<std::size_t>(size, 1u << 30)), &got, nullptr)) {
        const DWORD error = ::GetLastError();
        // The writer of a pipe closed its end: the end of the data.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
        return Fail<ssize_t>(error);
    }
    return ssize_t(got);
}

ssize_t WindowsFileLayer::ReadAt(int fd, void* buffer, std::size_t size, off_t offset)
{
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return -1;
    // A read at an offset moves a synchronous handle's position: it is put
    // back, as pread leaves it.
    LARGE_INTEGER zero {}, before {};
    if (!::SetFilePointerEx(h, zero, &before, FILE_CURRENT)) return Fail<ssize_t>();
    OVERLAPPED at {};
    at.Offset = DWORD(std::uint64_t(offset));
    at.OffsetHigh = DWORD(std::uint64_t(offset) >> 32);
    DWORD got = 0;
    const bool read = ::ReadFile(h, buffer, DWORD(std::min<std::size_t>(size, 1u << 30)), &got, &at);
    const DWORD error = ::GetLastError();
    ::SetFilePointerEx(h, before, nullptr, FILE_BEGIN);
    if (!read) return error == ERROR_HANDLE_EOF ? 0 : Fail<ssize_t>(error);
    return ssize_t(got);
}

ssize_t WindowsFileLayer::Write(int fd, const void* buffer, std::size_t size)
{
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return -1;
    DWORD put = 0;
    if (!::WriteFile(h, buffer, DWORD(std::min<std::size_t>(size, 1u << 30)), &put, nullptr)) return Fail<ssize_t>();
    return ssize_t(put);
}

off_t WindowsFileLayer::Offset(int fd)
{
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return -1;
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        errno = ESPIPE;
        return -1;
    }
    LARGE_INTEGER zero {}, at {};
    if (!::SetFilePointerEx(h, zero, &at, FILE_CURRENT)) return Fail<off_t>();
    return off_t(at.QuadPart);
}

int WindowsFileLayer::Truncate(int fd, off_t size)
{
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return -1;
    FILE_END_OF_FILE_INFO end {};
    end.EndOfFile.QuadPart = size;
    return ::SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) ? 0 : Fail();
}

int WindowsFileLayer::Sync(int fd)
{
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return -1;
    if (::FlushFileBuffers(h)) return 0;
    // Consoles and pipes have nothing to flush: EINVAL, as fsync says for them.
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        errno = EINVAL;
        return -1;
    }
    return Fail();
}

int WindowsFileLayer::SyncDirectory(const std::string&) { return 0; }

int WindowsFileLayer::Stat(int fd, struct stat& st)
{
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return -1;
    return StatHandle(h, st);
}

int WindowsFileLayer::StatPath(const std::string& path, struct stat& st)
{
    const HANDLE h = OpenToLook(path);
    if (h == INVALID_HANDLE_VALUE) return Fail();
    const int result = StatHandle(h, st);
    const int error = errno;
    ::CloseHandle(h);
    errno = error;
    return result;
}

int WindowsFileLayer::LinkStat(const std::string& path, struct stat& st) { return StatPath(path, st); }

int WindowsFileLayer::ReadLink(const std::string&, std::string& text)
{
    text.clear();
    errno = EINVAL;
    return -1;
}

bool WindowsFileLayer::MayWrite(const std::string& path)
{
    std::wstring wide;
    if (!WidenUtf8(path, wide)) {
        errno = EINVAL;
        return false;
    }
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Fail<int>() == 0;
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        errno = EACCES;
        return false;
    }
    // Whether the ACL lets us write: an open for writing, which a program
    // that holds the file may refuse by sharing, and that says nothing of
    // our permission.
    HANDLE h = ::CreateFileW(wide.c_str(), FILE_WRITE_DATA, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
        return true;
    }
    const DWORD error = ::GetLastError();
    if (IsSharingViolation(error)) return true;
    errno = ErrnoOfWindowsError(error);
    return false;
}

bool WindowsFileLayer::IsTerminal(int fd)
{
    const HANDLE h = HandleOf(fd);
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && ::GetFileType(h) == FILE_TYPE_CHAR && ::GetConsoleMode(h, &mode);
}

int WindowsFileLayer::Rename(const std::string& from, const std::string& to)
{
    return Move(from, to, MOVEFILE_REPLACE_EXISTING, sharingWait_);
}

int WindowsFileLayer::RenameNoReplace(const std::string& from, const std::string& to)
{
    // Without MOVEFILE_REPLACE_EXISTING the system itself refuses an
    // existing name (ERROR_ALREADY_EXISTS), in the same call that renames.
    return Move(from, to, 0, sharingWait_);
}

int WindowsFileLayer::Link(const std::string& from, const std::string& to)
{
    std::wstring wideFrom, wideTo;
    if (!WidenUtf8(from, wideFrom) || !WidenUtf8(to, wideTo)) {
        errno = EINVAL;
        return -1;
    }
    return ::CreateHardLinkW(wideTo.c_str(), wideFrom.c_str(), nullptr) ? 0 : Fail();
}

int WindowsFileLayer::LinkUnnamed(int, const std::string&)
{
    errno = EBADF;
    return -1;
}

int WindowsFileLayer::Unlink(const std::string& path)
{
    std::wstring wide;
    if (!WidenUtf8(path, wide)) {
        errno = EINVAL;
        return -1;
    }
    const bool removed = RetrySharing(sharingWait_, [&] { return ::DeleteFileW(wide.c_str()) != 0; });
    return removed ? 0 : Fail();
}

void WindowsFileLayer::AdoptAttributes(int fd, const std::string& old, const struct stat&)
{
    std::wstring wide;
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE || !WidenUtf8(old, wide)) return;
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // Read-only is not taken: the run refuses such a target before. The
    // times are the new file's own; 0 leaves each as it is.
    FILE_BASIC_INFO basic {};
    basic.FileAttributes = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    if (basic.FileAttributes == 0) return;
    (void)::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
}

std::string WindowsFileLayer::TemporaryDirectory()
{
    // %TMP%, %TEMP% or the user's profile, as the system resolves them.
    wchar_t wide[MAX_PATH + 2];
    const DWORD n = ::GetTempPathW(MAX_PATH + 2, wide);
    std::string dir;
    if (n == 0 || n > MAX_PATH + 1 || !NarrowToUtf8(std::wstring(wide, n), dir)) return ".";
    while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    return dir;
}

std::uint64_t WindowsFileLayer::NameBits()
{
    std::uint64_t bits = 0;
    if (::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&bits), sizeof bits, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
        // As good: the names need not be secret, only unlikely to meet.
        LARGE_INTEGER now {};
        ::QueryPerformanceCounter(&now);
        bits = std::uint64_t(now.QuadPart) * 0x9E3779B97F4A7C15u ^ ::GetCurrentProcessId();
    }
    return bits;
}

int WindowsFileLayer::Identify(int fd, FileIdentity& id)
{
    id = {};
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return -1;
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        // A pipe or a console has no index: it is no file another name leads to.
        errno = EOPNOTSUPP;
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info {};
    if (!::GetFileInformationByHandle(h, &info)) return Fail();
    id.volume = info.dwVolumeSerialNumber;
    id.file = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return 0;
}

int WindowsFileLayer::IdentifyPath(const std::string& path, FileIdentity& id)
{
    id = {};
    const HANDLE h = OpenToLook(path);
    if (h == INVALID_HANDLE_VALUE) return Fail();
    const int fd = Adopt(h);
    if (fd < 0) return -1;
    const int result = Identify(fd, id);
    const int error = errno;
    ::_close(fd);
    errno = error;
    return result;
}

}  // namespace zarvelo
