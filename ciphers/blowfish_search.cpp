#include "ciphers/blowfish.h"
#include "ciphers/key_search.h"

namespace zarvelo {

namespace {

void DecryptPlain(const KeyText* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    BlowfishKey key;
    for (std::size_t k = 0; k < n; ++k) {
        BlowfishSetKey(key, keys[k]);
        for (std::size_t b = 0; b < m; ++b) {
            Block64& x = out[k * m + b];
            x = blocks[b];
            BlowfishDecryptBlock(key, x.w[0], x.w[1]);
        }
    }
    detail::WipeSearchState(&key, sizeof key);
}

// BlowfishSetKey for Lanes keys at once. Each key's 521 encryptions form
// one chain, every one waiting on the one before and on the tables it just
// wrote; the chains of several keys are independent, and interleaved they
// keep the core busy where one alone waits on its loads. Four tables of
// 4 KiB fit the first-level cache together.
template <std::size_t Lanes>
void SetKeys(BlowfishKey (&key)[Lanes], const KeyText* texts)
{
    const std::uint8_t* s1[Lanes];
    for (std::size_t k = 0; k < Lanes; ++k) {
        key[k].s = BlowfishInitialS;
        const KeyText text = texts[k];
        std::size_t j = 0;
        for (std::size_t i = 0; i < key[k].p.size(); ++i) {
            std::uint32_t w = 0;
            for (int b = 0; b < 4; ++b) {
                // Sign extension, as BlowfishSetKey widens the key bytes.
                w = w << 8 | std::uint32_t(std::int32_t(std::int8_t(text[j])));
                if (++j == text.size()) j = 0;
            }
            key[k].p[i] = BlowfishInitialP[i] ^ w;
        }
        s1[k] = detail::BlowfishS1(key[k]);
    }
    std::uint32_t xl[Lanes] = {}, xr[Lanes] = {};
    auto encrypt = [&] {
        std::uint32_t l[Lanes], r[Lanes];
        for (std::size_t k = 0; k < Lanes; ++k) {
            l[k] = xl[k] ^ key[k].p[0];
            r[k] = xr[k];
        }
        for (int i = 1; i < 17; i += 2) {
#pragma GCC unroll 4
            for (std::size_t k = 0; k < Lanes; ++k) r[k] = (r[k] ^ key[k].p[i]) ^ detail::BlowfishF(key[k], s1[k], l[k]);
#pragma GCC unroll 4
            for (std::size_t k = 0; k < Lanes; ++k) l[k] = (l[k] ^ key[k].p[i + 1]) ^ detail::BlowfishF(key[k], s1[k], r[k]);
        }
        for (std::size_t k = 0; k < Lanes; ++k) {
            xl[k] = r[k] ^ key[k].p[17];
            xr[k] = l[k];
        }
    };
    for (std::size_t i = 0; i < key[0].p.size(); i += 2) {
        encrypt();
        for (std::size_t k = 0; k < Lanes; ++k) {
            key[k].p[i] = xl[k];
            key[k].p[i + 1] = xr[k];
        }
    }
    for (std::size_t i = 0; i < key[0].s.size(); i += 2) {
        encrypt();
        for (std::size_t k = 0; k < Lanes; ++k) {
            key[k].s[i] = xl[k];
            key[k].s[i + 1] = xr[k];
        }
    }
}

void DecryptInterleaved(const KeyText* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    constexpr std::size_t kLanes = 4;
    BlowfishKey key[kLanes];
    std::size_t k = 0;
    for (; k + kLanes <= n; k += kLanes) {
        SetKeys(key, keys + k);
        for (std::size_t j = 0; j < kLanes; ++j) {
            for (std::size_t b = 0; b < m; ++b) {
                Block64& x = out[(k + j) * m + b];
                x = blocks[b];
                BlowfishDecryptBlock(key[j], x.w[0], x.w[1]);
            }
        }
    }
    detail::WipeSearchState(key, sizeof key);
    DecryptPlain(keys + k, n - k, blocks, m, out + k * m);
}

}  // namespace

BlowfishSearchPath BlowfishSearchPathFor(CpuLevel level)
{
    return PathAtLevel<BlowfishSearchPath>(level, {
        {CpuLevel::Portable, {"scalar, 4 key schedules", DecryptInterleaved}},
    });
}

BlowfishSearchPath BlowfishSearchPlain() { return {"plain", DecryptPlain}; }

}  // namespace zarvelo
