#include "ciphers/rc4.h"

#include <cassert>

namespace zarvelo {

void Rc4SetKey(Rc4State& state, std::span<const std::uint8_t> key)
{
    assert(!key.empty());
    for (unsigned n = 0; n < 256; ++n) state.s[n] = n;
    std::uint32_t j = 0;
    for (unsigned n = 0; n < 256; ++n) {
        // With key bytes 1, 2, 3: n = 0 gives j = 1, and after that swap s[1] is 0, so n = 1 gives
        // j = 1 + 0 + 2 = 3.
        j = (j + state.s[n] + key[n % key.size()]) & 255;
        std::swap(state.s[n], state.s[j]);
    }
    // The portable loop steps i before reading, so the first keystream byte starts from s[1].
    state.i = 0;
    state.j = 0;
}

}  // namespace zarvelo
