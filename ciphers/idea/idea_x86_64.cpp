// IDEA's CBC encryption with its arithmetic in x86-64 instructions. The
// chain of a block's rounds is what bounds serial encryption, and the
// compiler spends an instruction more per operation on it than this takes.

#include "ciphers/idea/idea_x86_64.h"

#if defined(__x86_64__) && defined(__GNUC__)

namespace zarvelo::detail {

void IdeaCbcEncryptX86_64(const IdeaKey& key, Block64& chain, std::uint8_t* data, std::size_t blocks)
{
    CbcEncryptBlocks(chain, data, blocks, [&key](Block64& b) __attribute__((always_inline)) {
        IdeaCrypt<IdeaX86Words>(key, b);
    });
}

}  // namespace zarvelo::detail

#endif
