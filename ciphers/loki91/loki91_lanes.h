#pragma once

// What the scalar forms of LOKI91 (loki91.cpp, loki91_bmi.cpp) share: four
// blocks, or four keys, side by side over a round function given as
// Windows::F.

#include "ciphers/loki91/loki91.h"

namespace zarvelo::detail {

// Four blocks side by side keep the integer units busy while each block
// waits for its lookups. Separate variables rather than arrays: arrays of
// lanes invite the vectoriser, whose shuffles made this twice as slow.
template <class Windows>
__attribute__((always_inline)) inline void CryptFour(const LokiKey& key, Block64* b)
{
    std::uint32_t l0 = b[0].w[0], r0 = b[0].w[1];
    std::uint32_t l1 = b[1].w[0], r1 = b[1].w[1];
    std::uint32_t l2 = b[2].w[0], r2 = b[2].w[1];
    std::uint32_t l3 = b[3].w[0], r3 = b[3].w[1];
    for (std::size_t i = 0; i < 16; i += 2) {
        const std::uint32_t k0 = key.subkeys[i];
        const std::uint32_t k1 = key.subkeys[i + 1];
        l0 ^= Windows::F(r0 ^ k0);
        l1 ^= Windows::F(r1 ^ k0);
        l2 ^= Windows::F(r2 ^ k0);
        l3 ^= Windows::F(r3 ^ k0);
        r0 ^= Windows::F(l0 ^ k1);
        r1 ^= Windows::F(l1 ^ k1);
        r2 ^= Windows::F(l2 ^ k1);
        r3 ^= Windows::F(l3 ^ k1);
    }
    b[0].w[0] = r0;
    b[0].w[1] = l0;
    b[1].w[0] = r1;
    b[1].w[1] = l1;
    b[2].w[0] = r2;
    b[2].w[1] = l2;
    b[3].w[0] = r3;
    b[3].w[1] = l3;
}

// Four keys side by side, as the decryption path runs four blocks: the
// rounds of each are a chain of lookups that the others fill. Decryption
// takes the halves in reverse: KR, KR, KL, KL, four times.
template <class Windows>
[[gnu::always_inline]] inline void DecryptFourKeys(const LokiKeyBytes* keys, const Block64* blocks, std::size_t m,
                                                   Block64* out)
{
    std::uint32_t kl[4], kr[4];
    for (int j = 0; j < 4; ++j) {
        kl[j] = LoadLe32(keys[j].data());
        kr[j] = LoadLe32(keys[j].data() + 4);
    }
    for (std::size_t b = 0; b < m; ++b) {
        std::uint32_t l[4], r[4];
        for (int j = 0; j < 4; ++j) {
            l[j] = blocks[b].w[0];
            r[j] = blocks[b].w[1];
        }
        for (int i = 0; i < 16; i += 2) {
            const std::uint32_t* k = (i & 2) == 0 ? kr : kl;
            for (int j = 0; j < 4; ++j) l[j] ^= Windows::F(r[j] ^ k[j]);
            for (int j = 0; j < 4; ++j) r[j] ^= Windows::F(l[j] ^ k[j]);
        }
        for (int j = 0; j < 4; ++j) out[j * m + b] = {{r[j], l[j]}};
    }
    WipeSearchState(kl, sizeof kl);
    WipeSearchState(kr, sizeof kr);
}

template <class Windows>
[[gnu::always_inline]] inline void DecryptInFoursOfKeys(const LokiKeyBytes* keys, std::size_t n, const Block64* blocks,
                                                        std::size_t m, Block64* out)
{
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) DecryptFourKeys<Windows>(keys + k, blocks, m, out + k * m);
    LokiSearchPlain(keys + k, n - k, blocks, m, out + k * m);
}

}  // namespace zarvelo::detail
