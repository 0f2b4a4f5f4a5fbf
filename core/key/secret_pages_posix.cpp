#include "core/key/secret_pages.h"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <new>

namespace zarvelo::detail {

std::size_t SecretPageSize()
{
    static const std::size_t size = std::size_t(::sysconf(_SC_PAGESIZE));
    return size;
}

void* MapSecretPages(std::size_t size)
{
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) throw std::bad_alloc();
#if defined(MADV_DONTDUMP)
    ::madvise(data, size, MADV_DONTDUMP);
#endif
    // Over RLIMIT_MEMLOCK (64 KiB on older systems) the pages may be
    // swapped; the rest still holds.
    ::mlock(data, size);
    return data;
}

void UnmapSecretPages(void* data, std::size_t size)
{
    ::munlock(data, size);
    ::munmap(data, size);
}

int ForbidDumps()
{
#if defined(__linux__)
    const int before = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    return before;
#else
    return 1;
#endif
}

void AllowDumps(int before)
{
#if defined(__linux__)
    // Only 0 and 1 can be set; 2 (suid_dumpable) belongs to set-user-ID
    // programs, which this is not.
    if (before == 1) ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
#else
    (void)before;
#endif
}

void ZeroSecret(void* data, std::size_t size) { ::explicit_bzero(data, size); }

}  // namespace zarvelo::detail
