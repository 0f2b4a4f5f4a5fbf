#include "core/key/secret_pages.h"

#include <windows.h>

#include <new>

namespace zarvelo::detail {

std::size_t SecretPageSize()
{
    static const std::size_t size = [] {
        SYSTEM_INFO info {};
        ::GetSystemInfo(&info);
        return std::size_t(info.dwPageSize);
    }();
    return size;
}

void* MapSecretPages(std::size_t size)
{
    void* data = ::VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!data) throw std::bad_alloc();
    // Past the working set's minimum (some 200 KiB by default) the pages may
    // be paged out; the rest still holds.
    ::VirtualLock(data, size);
    return data;
}

void UnmapSecretPages(void* data, std::size_t size)
{
    ::VirtualUnlock(data, size);
    ::VirtualFree(data, 0, MEM_RELEASE);
}

// Windows has no per-process switch against dumps: who may read the
// process's memory is its security descriptor's business, which a user's
// own processes share.
int ForbidDumps() { return 0; }
void AllowDumps(int) {}

void ZeroSecret(void* data, std::size_t size) { ::SecureZeroMemory(data, size); }

}  // namespace zarvelo::detail
