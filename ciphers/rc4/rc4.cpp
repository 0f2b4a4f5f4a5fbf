#include "ciphers/rc4/rc4.h"

#include <cassert>
#include <cstddef>

#if ZARVELO_RC4_X86_64
extern "C" void zarvelo_rc4_crypt_x86_64(zarvelo::Rc4State* state, const std::uint8_t* in, std::uint8_t* out,
                                         std::size_t size);
#endif

namespace zarvelo {

#if ZARVELO_RC4_X86_64
// The layout the assembly loop addresses.
static_assert(offsetof(Rc4State, s) == 0 && offsetof(Rc4State, i) == 1024 && offsetof(Rc4State, j) == 1028);
#endif

void Rc4SetKey(Rc4State& state, std::span<const std::uint8_t> key)
{
    assert(!key.empty());
    for (unsigned n = 0; n < 256; ++n) state.s[n] = n;
    std::uint32_t j = 0;
    for (unsigned n = 0; n < 256; ++n) {
        j = (j + state.s[n] + key[n % key.size()]) & 255;
        std::swap(state.s[n], state.s[j]);
    }
    state.i = 0;
    state.j = 0;
}

namespace {

#if ZARVELO_RC4_X86_64
void CryptX86_64(Rc4State& state, const std::uint8_t* in, std::uint8_t* out, std::size_t size)
{
    zarvelo_rc4_crypt_x86_64(&state, in, out, size);
}
#endif

constexpr Rc4Path kRc4Paths[] = {
#if ZARVELO_RC4_X86_64
    {"x86-64 assembly", kCpuX86_64, CryptX86_64},
#endif
    {"portable C++", 0, Rc4CryptPortable},
};
static_assert(EndsInPlainForm(kRc4Paths));

}  // namespace

Rc4Path Rc4PathFor(CpuLevel level) { return PathAtLevel(level, kRc4Paths); }

void Rc4Crypt(Rc4State& state, const std::uint8_t* in, std::uint8_t* out, std::size_t size)
{
    ActivePath<Rc4PathFor>().crypt(state, in, out, size);
}

}  // namespace zarvelo
