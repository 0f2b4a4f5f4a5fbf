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

// One round on four independent blocks: the four chains of dependent lookups
// overlap, so the core is busy while each waits for its loads.
inline void DecryptRound4(const BlowfishKey& key, std::uint32_t pw, std::uint32_t (&a)[4],
                          const std::uint32_t (&b)[4])
{
    a[0] = (a[0] ^ pw) ^ BlowfishF(key, b[0]);
    a[1] = (a[1] ^ pw) ^ BlowfishF(key, b[1]);
    a[2] = (a[2] ^ pw) ^ BlowfishF(key, b[2]);
    a[3] = (a[3] ^ pw) ^ BlowfishF(key, b[3]);
}

inline void DecryptBlocks4(const BlowfishKey& key, Block64* blocks)
{
    const std::uint32_t* p = key.p.data();
    std::uint32_t l[4];
    std::uint32_t r[4];
    for (int k = 0; k < 4; ++k) {
        l[k] = blocks[k].w[0] ^ p[17];
        r[k] = blocks[k].w[1];
    }
    DecryptRound4(key, p[16], r, l);
    DecryptRound4(key, p[15], l, r);
    DecryptRound4(key, p[14], r, l);
    DecryptRound4(key, p[13], l, r);
    DecryptRound4(key, p[12], r, l);
    DecryptRound4(key, p[11], l, r);
    DecryptRound4(key, p[10], r, l);
    DecryptRound4(key, p[9], l, r);
    DecryptRound4(key, p[8], r, l);
    DecryptRound4(key, p[7], l, r);
    DecryptRound4(key, p[6], r, l);
    DecryptRound4(key, p[5], l, r);
    DecryptRound4(key, p[4], r, l);
    DecryptRound4(key, p[3], l, r);
    DecryptRound4(key, p[2], r, l);
    DecryptRound4(key, p[1], l, r);
    for (int k = 0; k < 4; ++k) {
        blocks[k].w[0] = r[k] ^ p[0];
        blocks[k].w[1] = l[k];
    }
}

}  // namespace

void BlowfishDecryptBlocks(const BlowfishKey& key, Block64* blocks, std::size_t count)
{
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) DecryptBlocks4(key, blocks + i);
    for (; i < count; ++i) BlowfishDecryptBlock(key, blocks[i].w[0], blocks[i].w[1]);
}

}  // namespace zarvelo
