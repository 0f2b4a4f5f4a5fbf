#include <cstring>

#include "ciphers/key_search.h"
#include "ciphers/rc4.h"

namespace zarvelo {

namespace {

void KeystreamPlain(const KeyText* keys, std::size_t n, std::size_t bytes, std::uint8_t* out)
{
    Rc4State state;
    for (std::size_t k = 0; k < n; ++k) {
        Rc4SetKey(state, keys[k]);
        std::uint8_t* ks = out + k * bytes;
        std::memset(ks, 0, bytes);
        Rc4CryptPortable(state, ks, ks, bytes);
    }
    detail::WipeSearchState(&state, sizeof state);
}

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
    detail::WipeSearchState(s, sizeof s);
    detail::WipeSearchState(j, sizeof j);
}

void KeystreamInterleaved(const KeyText* keys, std::size_t n, std::size_t bytes, std::uint8_t* out)
{
    constexpr std::size_t kLanes = 4;
    std::size_t k = 0;
    for (; k + kLanes <= n; k += kLanes) KeystreamLanes<kLanes>(keys + k, bytes, out + k * bytes);
    KeystreamPlain(keys + k, n - k, bytes, out + k * bytes);
}

}  // namespace

Rc4SearchPath Rc4SearchPathFor(CpuLevel level)
{
    return PathAtLevel<Rc4SearchPath>(level, {
        {CpuLevel::Portable, {"scalar, 4 key schedules", KeystreamInterleaved}},
    });
}

Rc4SearchPath Rc4SearchPlain() { return {"plain", KeystreamPlain}; }

}  // namespace zarvelo
