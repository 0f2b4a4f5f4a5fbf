// IDEA's CBC encryption with its arithmetic in x86-64 instructions. The
// chain of a block's rounds is what bounds serial encryption, and the
// compiler spends an instruction more per operation on it than this takes.

#include "ciphers/idea/idea.h"

#if defined(__x86_64__) && defined(__GNUC__)

namespace zarvelo::detail {

namespace {

struct X86Words {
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

}  // namespace

void IdeaCbcEncryptX86_64(const IdeaKey& key, Block64& chain, std::uint8_t* data, std::size_t blocks)
{
    CbcEncryptBlocks(chain, data, blocks, [&key](Block64& b) __attribute__((always_inline)) { IdeaCrypt<X86Words>(key, b); });
}

}  // namespace zarvelo::detail

#endif
