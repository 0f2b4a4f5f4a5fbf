#include "ciphers/rc4/rc4.h"

#include <cassert>
#include <cstddef>
#include <cstring>

#if ZARVELO_RC4_X86_64
// System V's convention on every system, Windows' included, whose own
// passes the arguments in other registers; the compiler saves what Windows
// expects kept around the call (rdi, rsi, xmm6-xmm15).
extern "C" [[gnu::sysv_abi]] void zarvelo_rc4_crypt_x86_64(zarvelo::Rc4State* state, const std::uint8_t* in, std::uint8_t* out,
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

namespace detail {

namespace {

// The key schedules of Lanes keys at once, then their first keystream
// bytes. Each schedule is a chain through j and the table it swaps in; the
// chains of several keys are independent, and interleaved they overlap.
template <std::size_t Lanes>
void KeystreamLanes(const KeyText* keys, std::size_t bytes, std::uint8_t* out)
{
    std::uint8_t s[Lanes][256];
    for (std::size_t k = 0; k < Lanes; ++k)
        for (unsigned n = 0; n < 256; ++n) s[k][n] = std::uint8_t(n);
    std::uint32_t j[Lanes] = {};
    std::size_t at[Lanes] = {};
    for (unsigned n = 0; n < 256; ++n) {
#pragma GCC unroll 4
        for (std::size_t k = 0; k < Lanes; ++k) {
            const std::uint8_t si = s[k][n];
            j[k] = (j[k] + si + keys[k][at[k]]) & 255;
            if (++at[k] == keys[k].size()) at[k] = 0;
            s[k][n] = s[k][j[k]];
            s[k][j[k]] = si;
        }
    }
    for (std::size_t k = 0; k < Lanes; ++k) j[k] = 0;
    for (std::size_t b = 0; b < bytes; ++b) {
        const unsigned i = unsigned(b + 1) & 255;
#pragma GCC unroll 4
        for (std::size_t k = 0; k < Lanes; ++k) {
            const std::uint8_t si = s[k][i];
            j[k] = (j[k] + si) & 255;
            const std::uint8_t sj = s[k][j[k]];
            s[k][i] = sj;
            s[k][j[k]] = si;
            out[k * bytes + b] = s[k][(si + sj) & 255];
        }
    }
    WipeSearchState(s, sizeof s);
    WipeSearchState(j, sizeof j);
}

}  // namespace

void Rc4KeystreamPlain(const KeyText* keys, std::size_t n, std::size_t bytes, std::uint8_t* out)
{
    Rc4State state;
    for (std::size_t k = 0; k < n; ++k) {
        Rc4SetKey(state, keys[k]);
        std::uint8_t* ks = out + k * bytes;
        std::memset(ks, 0, bytes);
        Rc4CryptPortable(state, ks, ks, bytes);
    }
    WipeSearchState(&state, sizeof state);
}

void Rc4KeystreamPortable(const KeyText* keys, std::size_t n, std::size_t bytes, std::uint8_t* out)
{
    constexpr std::size_t kLanes = 4;
    std::size_t k = 0;
    for (; k + kLanes <= n; k += kLanes) KeystreamLanes<kLanes>(keys + k, bytes, out + k * bytes);
    Rc4KeystreamPlain(keys + k, n - k, bytes, out + k * bytes);
}

}  // namespace detail

Rc4SearchPath Rc4SearchPathFor(CpuLevel level) { return PathAtLevel(level, kRc4SearchPaths); }

}  // namespace zarvelo
