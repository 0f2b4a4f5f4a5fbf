#include "ciphers/blowfish.h"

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

// N blocks in flight: one round of one block is a chain of about ten cycles,
// which independent blocks fill with work. On Zen 3 four lanes gave 445, five
// 465, six or eight no more MB/s; more lanes only spill registers.
template <std::size_t N>
[[gnu::always_inline]] inline void DecryptRound(const BlowfishKey& key, const std::uint8_t* s1, std::uint32_t pw,
                                                std::uint32_t (&a)[N], const std::uint32_t (&b)[N])
{
#pragma GCC unroll 8
    for (std::size_t k = 0; k < N; ++k) a[k] = (a[k] ^ pw) ^ BlowfishF(key, s1, b[k]);
}

template <std::size_t N>
[[gnu::always_inline]] inline void DecryptLanes(const BlowfishKey& key, const std::uint8_t* s1, Block64* blocks)
{
    const std::uint32_t* p = key.p.data();
    std::uint32_t l[N];
    std::uint32_t r[N];
#pragma GCC unroll 8
    for (std::size_t k = 0; k < N; ++k) {
        l[k] = blocks[k].w[0] ^ p[17];
        r[k] = blocks[k].w[1];
    }
    DecryptRound<N>(key, s1, p[16], r, l);
    DecryptRound<N>(key, s1, p[15], l, r);
    DecryptRound<N>(key, s1, p[14], r, l);
    DecryptRound<N>(key, s1, p[13], l, r);
    DecryptRound<N>(key, s1, p[12], r, l);
    DecryptRound<N>(key, s1, p[11], l, r);
    DecryptRound<N>(key, s1, p[10], r, l);
    DecryptRound<N>(key, s1, p[9], l, r);
    DecryptRound<N>(key, s1, p[8], r, l);
    DecryptRound<N>(key, s1, p[7], l, r);
    DecryptRound<N>(key, s1, p[6], r, l);
    DecryptRound<N>(key, s1, p[5], l, r);
    DecryptRound<N>(key, s1, p[4], r, l);
    DecryptRound<N>(key, s1, p[3], l, r);
    DecryptRound<N>(key, s1, p[2], r, l);
    DecryptRound<N>(key, s1, p[1], l, r);
#pragma GCC unroll 8
    for (std::size_t k = 0; k < N; ++k) {
        blocks[k].w[0] = r[k] ^ p[0];
        blocks[k].w[1] = l[k];
    }
}

void DecryptBlocksScalar(const BlowfishKey& key, Block64* blocks, std::size_t count)
{
    const std::uint8_t* s1 = BlowfishS1(key);
    for (; count >= 5; count -= 5, blocks += 5) DecryptLanes<5>(key, s1, blocks);
    // The container's batches of 64 leave four; one at a time they cost 4% of the speed.
    if (count == 4) {
        DecryptLanes<4>(key, s1, blocks);
        return;
    }
    for (; count > 0; --count, ++blocks) BlowfishDecryptBlock(key, blocks->w[0], blocks->w[1]);
}

}  // namespace

BlowfishPath BlowfishDecryptPathFor(CpuLevel level)
{
    (void)level;
    return {"scalar, 5 blocks", DecryptBlocksScalar};
}

void BlowfishDecryptBlocks(const BlowfishKey& key, Block64* blocks, std::size_t count)
{
    static const auto crypt = BlowfishDecryptPathFor(ActiveCpuLevel()).crypt;
    crypt(key, blocks, count);
}

}  // namespace zarvelo
