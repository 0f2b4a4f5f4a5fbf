#pragma once

#include <cstddef>
#include <cstdint>

namespace zarvelo {

// What the container's free values come from: the start block's time and the
// random values that the original took from the C library's rand(). No reader
// depends on them, so tests may inject any sequence.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Seconds since 1970, 32 bits: word 0 of the start block.
    virtual std::uint32_t Time() = 0;
    // One random value, called in the order the format lists them.
    virtual std::uint32_t Next() = 0;
};

// The clock, and the operating system's random generator (getrandom,
// BCryptGenRandom on Windows).
class SystemRandom final : public RandomSource {
public:
    std::uint32_t Time() override;
    std::uint32_t Next() override;

private:
    std::uint32_t pool_[16] = {};
    std::size_t left_ = 0;
};

}  // namespace zarvelo
