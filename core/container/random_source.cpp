#include "core/container/random_source.h"

#include <sys/random.h>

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
            const ssize_t n = ::getrandom(bytes + got, sizeof pool_ - got, 0);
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
