#pragma once

#include <thread>

namespace zarvelo {

// The few calls of a run besides the file layer that differ per platform,
// one implementation each in files of their own (platform_posix.cpp,
// platform_windows.cpp).

// How many cores this process may run on (its affinity: taskset, a
// container's cpuset, a job object), or 0 where the system does not say.
unsigned AllowedCores();

// Ends the wait of `thread` in a read or write on a pipe or a device. On
// POSIX systems by the signal `signal`, whose handler must not restart
// system calls; on Windows by cancelling the thread's synchronous I/O,
// whatever `signal` is. A wait that has not begun yet is not ended: the
// caller repeats the call until the thread is out.
void WakeBlockedThread(std::thread& thread, int signal);

// Waits up to `milliseconds` for the system layer's descriptor `fd` to have
// something to read (or its end); true when it has, or when the system
// cannot tell, false when the time ran out. For a reader that must look at
// a stop flag now and then while a pipe or a terminal keeps it waiting.
bool WaitReadable(int fd, int milliseconds);

// Removes the file `path` (UTF-8) at once, from a signal handler (or on
// Windows the console's control handler): no allocation, no lock.
void RemoveFileNow(const char* path);

}  // namespace zarvelo
