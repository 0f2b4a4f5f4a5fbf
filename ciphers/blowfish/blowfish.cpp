#include "ciphers/blowfish/blowfish.h"

#include <cassert>

namespace zarvelo {

void BlowfishSetKey(BlowfishKey& key, std::span<const std::uint8_t> bytes)
{
    assert(!bytes.empty());
    key.s = BlowfishInitialS;

    std::size_t j = 0;
    for (std::size_t i = 0; i < key.p.size(); ++i) {
        std::uint32_t w = 0;
        for (int k = 0; k < 4; ++k) {
            // Sign extension, not zero extension: files written with keys of
            // 0x80 and more were keyed so.
            const auto widened = std::uint32_t(std::int32_t(std::int8_t(bytes[j])));
            w = w << 8 | widened;
            if (++j == bytes.size()) j = 0;
        }
        key.p[i] = BlowfishInitialP[i] ^ w;
    }

    std::uint32_t xl = 0;
    std::uint32_t xr = 0;
    for (std::size_t i = 0; i < key.p.size(); i += 2) {
        BlowfishEncryptBlock(key, xl, xr);
        key.p[i] = xl;
        key.p[i + 1] = xr;
    }
    for (std::size_t i = 0; i < key.s.size(); i += 2) {
        BlowfishEncryptBlock(key, xl, xr);
        key.s[i] = xl;
        key.s[i + 1] = xr;
    }
}

namespace {

// Lanes blocks in flight: one round of one block is a chain of about ten
// cycles, which independent blocks fill with work. On Zen 3 four lanes gave
// 445, five 465, six or eight no more MB/s; more lanes only spill registers.
template <std::size_t Lanes>
[[gnu::always_inline]] inline void DecryptRound(const BlowfishKey& key, const std::uint8_t* s1, std::uint32_t pw,
                                                std::uint32_t (&a)[Lanes], const std::uint32_t (&b)[Lanes])
{
#pragma GCC unroll 8
    for (std::size_t k = 0; k < Lanes; ++k) a[k] = (a[k] ^ pw) ^ detail::BlowfishF(key, s1, b[k]);
}

template <std::size_t Lanes>
[[gnu::always_inline]] inline void DecryptLanes(const BlowfishKey& key, const std::uint8_t* s1, Block64* blocks)
{
    const std::uint32_t* p = key.p.data();
    std::uint32_t l[Lanes];
    std::uint32_t r[Lanes];
#pragma GCC unroll 8
    for (std::size_t k = 0; k < Lanes; ++k) {
        l[k] = blocks[k].w[0] ^ p[17];
        r[k] = blocks[k].w[1];
    }
    DecryptRound<Lanes>(key, s1, p[16], r, l);
    DecryptRound<Lanes>(key, s1, p[15], l, r);
    DecryptRound<Lanes>(key, s1, p[14], r, l);
    DecryptRound<Lanes>(key, s1, p[13], l, r);
    DecryptRound<Lanes>(key, s1, p[12], r, l);
    DecryptRound<Lanes>(key, s1, p[11], l, r);
    DecryptRound<Lanes>(key, s1, p[10], r, l);
    DecryptRound<Lanes>(key, s1, p[9], l, r);
    DecryptRound<Lanes>(key, s1, p[8], r, l);
    DecryptRound<Lanes>(key, s1, p[7], l, r);
    DecryptRound<Lanes>(key, s1, p[6], r, l);
    DecryptRound<Lanes>(key, s1, p[5], l, r);
    DecryptRound<Lanes>(key, s1, p[4], r, l);
    DecryptRound<Lanes>(key, s1, p[3], l, r);
    DecryptRound<Lanes>(key, s1, p[2], r, l);
    DecryptRound<Lanes>(key, s1, p[1], l, r);
#pragma GCC unroll 8
    for (std::size_t k = 0; k < Lanes; ++k) {
        blocks[k].w[0] = r[k] ^ p[0];
        blocks[k].w[1] = l[k];
    }
}

}  // namespace

namespace detail {

void BlowfishDecryptBlocksPortable(const BlowfishKey& key, Block64* blocks, std::size_t count)
{
    constexpr std::size_t kLanes = 5;
    const std::uint8_t* s1 = detail::BlowfishS1(key);
    for (; count >= kLanes; count -= kLanes, blocks += kLanes) DecryptLanes<kLanes>(key, s1, blocks);
    // The container's batches are multiples of five, so only a file's last
    // batch leaves a tail; one of four still goes as four lanes.
    if (count == 4) {
        DecryptLanes<4>(key, s1, blocks);
        return;
    }
    for (; count > 0; --count, ++blocks) BlowfishDecryptBlock(key, blocks->w[0], blocks->w[1]);
}

}  // namespace detail

BlowfishPath BlowfishDecryptPathFor(CpuLevel level)
{
    return PathAtLevel(level, kBlowfishDecryptPaths);
}

void BlowfishDecryptBlocks(const BlowfishKey& key, Block64* blocks, std::size_t count)
{
    ActivePath<BlowfishDecryptPathFor>().crypt(key, blocks, count);
}

namespace {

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
            for (std::size_t k = 0; k < Lanes; ++k)
                r[k] = (r[k] ^ key[k].p[i]) ^ detail::BlowfishF(key[k], s1[k], l[k]);
#pragma GCC unroll 4
            for (std::size_t k = 0; k < Lanes; ++k)
                l[k] = (l[k] ^ key[k].p[i + 1]) ^ detail::BlowfishF(key[k], s1[k], r[k]);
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

}  // namespace

namespace detail {

void BlowfishSearchPlain(const KeyText* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    SearchKeyByKey<BlowfishKey>(
        keys, n, blocks, m, out, [](BlowfishKey& key, const KeyText& bytes) { BlowfishSetKey(key, bytes); },
        [](const BlowfishKey& key, Block64& block) { BlowfishDecryptBlock(key, block.w[0], block.w[1]); });
}

void BlowfishSearchPortable(const KeyText* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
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
    WipeSearchState(key, sizeof key);
    BlowfishSearchPlain(keys + k, n - k, blocks, m, out + k * m);
}

}  // namespace detail

BlowfishSearchPath BlowfishSearchPathFor(CpuLevel level) { return PathAtLevel(level, kBlowfishSearchPaths); }

}  // namespace zarvelo
