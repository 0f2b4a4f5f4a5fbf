#pragma once

// IDEA's arithmetic in x86-64 instructions: for its CBC encryption form
// (idea_x86_64.cpp) and the benchmark's floor of that encryption.

#include "ciphers/idea/idea.h"

#if defined(__x86_64__) && defined(__GNUC__)

namespace zarvelo::detail {

struct IdeaX86Words {
    // IdeaMulWide. The borrow comes from a 16-bit subtraction into the
    // zero-extended low half, so the result needs no further extension: CBC
    // encryption ran at 138 MB/s with this, 111 MB/s with the C++ form.
    static std::uint32_t Mul(std::uint32_t a, std::uint32_t b)
    {
        std::uint32_t p = a * b;
        if (__builtin_expect(p == 0, 0))
            return (1 - a - b) & 0xFFFF;
        std::uint32_t r;
        asm("movzwl %w1, %0\n\t"
            "shrl $16, %1\n\t"
            "subw %w1, %w0\n\t"
            "adcw $0, %w0"
            : "=&r"(r), "+r"(p)
            :
            : "cc");
        return r;
    }

    // IdeaAddWide: a 16-bit add keeps the upper half clear in one step
    // instead of two.
    static std::uint32_t Add(std::uint32_t a, std::uint32_t b)
    {
        asm("addw %w1, %w0" : "+r"(a) : "r"(b) : "cc");
        return a;
    }
};

}  // namespace zarvelo::detail

#endif
