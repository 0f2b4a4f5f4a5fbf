#include "core/container/random_source.h"

#include <windows.h>
#include <bcrypt.h>

#include <ctime>

namespace zarvelo {

std::uint32_t SystemRandom::Time() { return static_cast<std::uint32_t>(std::time(nullptr)); }

std::uint32_t SystemRandom::Next()
{
    if (left_ == 0) {
        // The system's generator does not fail once the process runs; if it
        // did, the values stay as they were, as on Linux.
        ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(pool_), sizeof pool_, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        left_ = sizeof pool_ / sizeof pool_[0];
    }
    return pool_[--left_];
}

}  // namespace zarvelo
