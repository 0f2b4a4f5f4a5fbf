#include "core/files/platform.h"

#include <windows.h>
#include <io.h>
#include <pthread.h>

#include <bit>
#include <chrono>
#include <thread>

namespace zarvelo {

unsigned AllowedCores()
{
    // On a machine of more than 64 logical processors Windows 11 runs a
    // process on all of its groups, and one mask tells only of the first.
    if (::GetActiveProcessorGroupCount() > 1) return ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    DWORD_PTR process = 0, system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 0;
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
}

void WakeBlockedThread(std::thread& thread, int)
{
    // std::thread of mingw-w64's posix flavour is a winpthreads thread; the
    // call it waits in ends with ERROR_OPERATION_ABORTED, which the file
    // layer reports as EINTR, as a signal would on Linux.
    if (HANDLE handle = ::pthread_gethandle(thread.native_handle())) ::CancelSynchronousIo(handle);
}

bool WaitReadable(int fd, int milliseconds)
{
    const intptr_t h = ::_get_osfhandle(fd);
    if (h == -1 || h == -2) return true;  // the read says what is wrong
    const HANDLE handle = reinterpret_cast<HANDLE>(h);
    switch (::GetFileType(handle)) {
    case FILE_TYPE_CHAR: return ::WaitForSingleObject(handle, DWORD(milliseconds)) != WAIT_TIMEOUT;
    case FILE_TYPE_PIPE: {
        // A pipe cannot be waited on; what it holds can be looked at.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            DWORD waiting = 0;
            // A failure is the writer gone: the read will see the end.
            if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) || waiting > 0) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    default: return true;
    }
}

void RemoveFileNow(const char* path)
{
    // A registered name is at most MAX_PATH bytes of UTF-8, so as many UTF-16
    // units; on the stack, as nothing may be allocated here.
    wchar_t wide[MAX_PATH + 1];
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, MAX_PATH + 1);
    if (n > 0) ::DeleteFileW(wide);
}

}  // namespace zarvelo
