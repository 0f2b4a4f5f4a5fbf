#include "core/container/random_source.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace zarvelo {

std::uint32_t SystemRandom::Time() { return static_cast<std::uint32_t>(std::time(nullptr)); }

std::uint32_t SystemRandom::Next()
{
    if (left_ == 0) {
        auto* bytes = reinterpret_cast<unsigned char*>(pool_);
        std::size_t got = 0;
        while (got < sizeof pool_) {
#ifdef __EMSCRIPTEN__
            // The browser's and node's generator (crypto.getRandomValues),
            // 256 bytes at most a call: the pool is smaller.
            const ssize_t n = ::getentropy(bytes + got, sizeof pool_ - got) == 0 ? sizeof pool_ - got : -1;
#else
            const ssize_t n = ::getrandom(bytes + got, sizeof pool_ - got, 0);
#endif
            if (n < 0) {
                if (errno == EINTR) continue;
                break;  // cannot happen on a kernel that has getrandom; values stay as they were
            }
            got += static_cast<std::size_t>(n);
        }
        left_ = sizeof pool_ / sizeof pool_[0];
    }
    return pool_[--left_];
}

}  // namespace zarvelo
