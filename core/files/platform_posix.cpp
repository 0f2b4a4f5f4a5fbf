#include "core/files/platform.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#ifndef __EMSCRIPTEN__
#include <sched.h>
#endif

namespace zarvelo {

unsigned AllowedCores()
{
#ifdef __EMSCRIPTEN__
    return 0;
#else
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    const int n = CPU_COUNT(&allowed);
    return n > 0 ? static_cast<unsigned>(n) : 0;
#endif
}

void WakeBlockedThread(std::thread& thread, int signal)
{
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // Never called where there are no threads, nor is there pthread_kill.
    (void)thread;
    (void)signal;
#else
    ::pthread_kill(thread.native_handle(), signal);
#endif
}

bool WaitReadable(int fd, int milliseconds)
{
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, milliseconds);
    // A signal: the caller looks at its flag, then waits again.
    if (ready < 0 && errno == EINTR) return false;
    return ready != 0;
}

void RemoveFileNow(const char* path) { ::unlink(path); }

}  // namespace zarvelo
