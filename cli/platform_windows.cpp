#include "cli/platform.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cwchar>

#include "cli/utf16.h"
#include "core/files/file_layer.h"
#include "core/files/windows_file_layer.h"

namespace zarvelo::cli {

namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }


// The C library's copy of the environment, narrow or wide: the value of
// `name` wiped in every entry that sets it.
template <class Char>
void WipeEntries(Char** entries, std::basic_string_view<Char> name)
{
    if (!entries) return;
    for (Char** entry = entries; *entry; ++entry) {
        std::basic_string_view<Char> text(*entry);
        if (text.size() <= name.size() || text[name.size()] != Char('=')) continue;
        bool same = true;
        // Windows' variable names ignore the case of ASCII letters.
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            const auto lower = [](Char c) { return c >= Char('A') && c <= Char('Z') ? Char(c - 'A' + 'a') : c; };
            same = lower(text[i]) == lower(name[i]);
        }
        if (same) SecureWipe(*entry + name.size() + 1, (text.size() - name.size() - 1) * sizeof(Char));
    }
}

}  // namespace

void PrepareStandardStreams()
{
    for (int fd : {0, 1, 2}) ::_setmode(fd, _O_BINARY);
    // The progress bar clears its line with an escape sequence, which a
    // console shows as it is unless told to act on it.
    const HANDLE error = HandleOf(2);
    DWORD mode = 0;
    if (IsTerminal(2) && ::GetConsoleMode(error, &mode))
        ::SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

// The core's answer, which the run's refusal of a terminal target uses: NUL
// is a character device as a console is, but has no console mode.
bool IsTerminal(int fd) { return FileLayer::System().IsTerminal(fd); }

int TerminalWidth(std::FILE* stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info {};
    if (::GetConsoleScreenBufferInfo(HandleOf(::_fileno(stream)), &info) && info.srWindow.Right > info.srWindow.Left)
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 80;
}

bool WriteText(std::FILE* stream, std::string_view text, int& error)
{
    const int fd = ::_fileno(stream);
    if (!IsTerminal(fd)) {
        errno = 0;
        if (std::fwrite(text.data(), 1, text.size(), stream) == text.size()) return true;
        error = errno ? errno : EIO;
        return false;
    }
    // A console shows bytes in its own code page; characters it takes as
    // they are. What stdio holds goes first.
    std::fflush(stream);
    const std::wstring wide = WideFromUtf8(text);
    for (std::size_t at = 0; at < wide.size();) {
        std::size_t step = std::min<std::size_t>(wide.size() - at, 8192);
        // Never between the two halves of a surrogate pair.
        if (at + step < wide.size() && step > 1 && wide[at + step - 1] >= 0xD800 && wide[at + step - 1] <= 0xDBFF)
            --step;
        DWORD written = 0;
        if (!::WriteConsoleW(HandleOf(fd), wide.data() + at, static_cast<DWORD>(step), &written, nullptr) || written == 0) {
            error = EIO;
            return false;
        }
        at += written;
    }
    return true;
}

std::optional<SecretString> TakeEnvironmentVariable(const char* name)
{
    const std::wstring wideName = WideFromUtf8(name);
    const DWORD needed = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (needed == 0) {
        // Set but empty answers 0 too, without an error.
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::optional<SecretString>(std::in_place);
    }
    SecretVector<wchar_t> value(needed, L'\0');
    const DWORD got = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
    std::optional<SecretString> taken(std::in_place);
    SecretUtf8FromWide(std::wstring_view(value.data(), std::min<DWORD>(got, needed)), *taken);
    // The system's block and the C library's copies, which it made at start.
    ::SetEnvironmentVariableW(wideName.c_str(), nullptr);
    WipeEntries(_wenviron, std::wstring_view(wideName));
    WipeEntries(_environ, std::string_view(name));
    return taken;
}

int MakeFolder(const std::string& path, unsigned)
{
    std::wstring wide;
    if (!WidenUtf8(path, wide)) return EINVAL;
    // No security descriptor: the folder inherits its parent's ACL, as any
    // new folder does.
    if (::CreateDirectoryW(wide.c_str(), nullptr)) return 0;
    const DWORD error = ::GetLastError();
    // A drive's root is refused as access denied, not as existing.
    if (error == ERROR_ALREADY_EXISTS || ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return EEXIST;
    return ErrnoOfWindowsError(error);
}

bool RemoveEmptyFolder(const std::string& path)
{
    std::wstring wide;
    return WidenUtf8(path, wide) && ::RemoveDirectoryW(wide.c_str());
}

void SetFolderPermissions(const std::string&, unsigned) {}

unsigned CreationMask() { return 0; }

}  // namespace zarvelo::cli
