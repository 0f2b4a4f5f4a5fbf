#include "cli/key_input.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "cli/platform.h"
#include "cli/stop_signal.h"
#include "cli/stop_signal_windows.h"
#include "cli/utf16.h"
#include "core/key/secure_wipe.h"

namespace zarvelo::cli {

namespace {

// Reads up to the first line feed or the end, at most `step` bytes a time.
// A Ctrl+C cancels a read that waits (stop_signal_windows.cpp).
KeyStatus ReadLine(int fd, SecretString& line, unsigned step, int& error)
{
    line.reserve(256);
    // Not on the stack, which goes into a crash dump and may be paged out.
    const SecretBox<std::array<char, 4096>> box;
    char* const buffer = box->data();
    if (step > box->size()) step = unsigned(box->size());
    for (;;) {
        if (StopSignal()) break;
        const int n = ::_read(fd, buffer, step);
        if (n < 0) {
            if (StopSignal()) break;
            error = errno;
            SecureWipe(line);
            return KeyStatus::Unreadable;
        }
        if (n == 0) return KeyStatus::Read;
        const std::string_view got(buffer, static_cast<std::size_t>(n));
        const auto end = got.find('\n');
        line.append(got.substr(0, end));
        if (line.size() > kMaxKeyLine + 1) {  // + 1: room for a CR before the LF
            SecureWipe(line);
            return KeyStatus::TooLong;
        }
        if (end != std::string_view::npos) return KeyStatus::Read;
    }
    SecureWipe(line);
    return KeyStatus::Interrupted;
}

KeyStatus ReadKeyLine(int fd, SecretString& key, int& error)
{
    if (IsTerminal(fd)) return KeyStatus::Terminal;
    struct _stat64 st {};
    const bool regular = ::_fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
    if (const KeyStatus status = ReadLine(fd, key, regular ? 4096 : 1, error); status != KeyStatus::Read)
        return status;
    return FinishKeyLine(key);
}

// The console's input and output, opened by name: standard input and
// output may be files or pipes.
struct Console {
    HANDLE in = INVALID_HANDLE_VALUE;
    HANDLE out = INVALID_HANDLE_VALUE;

    Console()
    {
        in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
        out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    }
    ~Console()
    {
        if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
        if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    bool Write(std::wstring_view text) const
    {
        DWORD written = 0;
        return ::WriteConsoleW(out, text.data(), DWORD(text.size()), &written, nullptr) != 0;
    }
};

// One question, the answer read as characters (a console gives bytes only
// in its own code page) up to the line end.
KeyStatus Ask(const Console& console, std::string_view question, SecretString& key)
{
    if (!console.Write(WideFromUtf8(question))) return KeyStatus::NoTerminal;
    SecretVector<wchar_t> line;
    const SecretBox<std::array<wchar_t, 1024>> box;
    KeyStatus status = KeyStatus::Read;
    for (;;) {
        DWORD got = 0;
        const BOOL read = ::ReadConsoleW(console.in, box->data(), DWORD(box->size()), &got, nullptr);
        if (StopSignal()) {
            status = KeyStatus::Interrupted;
            break;
        }
        if (!read) {
            status = KeyStatus::NoTerminal;
            break;
        }
        if (got == 0) break;  // the console closed
        line.insert(line.end(), box->data(), box->data() + got);
        if (line.size() > kMaxKeyLine + 2) {
            status = KeyStatus::TooLong;
            break;
        }
        if (line.back() == L'\n') break;
    }
    // The typed line end was not echoed either.
    console.Write(L"\r\n");
    if (status != KeyStatus::Read) return status;
    std::wstring_view text(line.data(), line.size());
    // Ctrl+Z at the start of the line, Windows' end of input as Ctrl+D is Linux's.
    if (text.empty() || text.front() == L'\x1a') return KeyStatus::Cancelled;
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.remove_suffix(1);
    SecretUtf8FromWide(text, key);
    return key.size() > kMaxKeyLine ? (SecureWipe(key), KeyStatus::TooLong) : KeyStatus::Read;
}

}  // namespace

KeyStatus ReadKeyLine(int fd, SecretString& key)
{
    int error = 0;
    return ReadKeyLine(fd, key, error);
}

KeyStatus ReadKeyFile(const std::string& path, SecretString& key, int& error)
{
    const int fd = ::_wopen(WideFromUtf8(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        error = errno;
        return KeyStatus::Unreadable;
    }
    struct _stat64 st {};
    if (::_fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR) {
        ::_close(fd);
        error = EISDIR;
        return KeyStatus::Unreadable;
    }
    const KeyStatus status = ReadKeyLine(fd, key, error);
    ::_close(fd);
    return status;
}

KeyStatus PromptKey(bool confirm, SecretString& key)
{
    const Console console;
    DWORD saved = 0;
    if (console.in == INVALID_HANDLE_VALUE || console.out == INVALID_HANDLE_VALUE ||
        !::GetConsoleMode(console.in, &saved))
        return KeyStatus::NoTerminal;
    // Line by line, Ctrl+C to the handler, without the echo.
    const DWORD quiet = (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~DWORD(ENABLE_ECHO_INPUT);
    if (!::SetConsoleMode(console.in, quiet)) return KeyStatus::NoTerminal;
    // What was typed ahead while the echo was still on.
    ::FlushConsoleInputBuffer(console.in);
    RestoreConsoleOnStop(console.in, saved);
    KeyStatus status = AskForKey(confirm, key, [&](std::string_view question, SecretString& answer) {
        return Ask(console, question, answer);
    });
    ::SetConsoleMode(console.in, saved);
    RestoreConsoleOnStop(nullptr, 0);
    if (status != KeyStatus::Read) SecureWipe(key);
    return status;
}

}  // namespace zarvelo::cli
