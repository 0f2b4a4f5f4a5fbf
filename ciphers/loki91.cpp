#include "ciphers/loki91.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZARVELO_LOKI_BEXTR 1
#endif

namespace zarvelo {

void LokiSetKey(LokiKey& key, std::span<const std::uint8_t, 8> bytes, Direction direction)
{
    const std::uint32_t kl = LoadLe32(bytes.data());
    const std::uint32_t kr = LoadLe32(bytes.data() + 4);
    for (std::size_t i = 0; i < 16; ++i) {
        const std::size_t round = direction == Direction::Encrypt ? i : 15 - i;
        key.subkeys[round] = (i & 2) == 0 ? kl : kr;
    }
}

namespace {

struct ShiftWindows {
    static std::uint32_t F(std::uint32_t x) { return LokiF(x); }
};

#ifdef ZARVELO_LOKI_BEXTR
// From Avx2 on (which includes BMI1) the 12-bit windows are cut with bextr:
// 9% faster.
struct BextrWindows {
    __attribute__((target("bmi"))) static std::uint32_t F(std::uint32_t x)
    {
        const auto& sp = kLokiSp;
        const std::uint32_t high = sp[Rotl32(x, 8) & 0xFFF] * 2 + sp[_bextr_u32(x, 16, 12)];
        const std::uint32_t low = sp[_bextr_u32(x, 8, 12)] * 2 + sp[x & 0xFFF];
        return high * 4 + low;
    }
};
#endif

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

void CryptBlocksScalar(const LokiKey& key, Block64* blocks, std::size_t count)
{
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) CryptFour<ShiftWindows>(key, blocks + i);
    for (; i < count; ++i) LokiCryptBlock(key, blocks[i]);
}

#ifdef ZARVELO_LOKI_BEXTR
__attribute__((target("bmi"))) void CryptBlocksBextr(const LokiKey& key, Block64* blocks, std::size_t count)
{
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) CryptFour<BextrWindows>(key, blocks + i);
    for (; i < count; ++i) LokiCryptBlock(key, blocks[i]);
}
#endif

}  // namespace

LokiPath LokiPathFor(CpuLevel level)
{
#if defined(__x86_64__)
    // GFNI is no part of the avx512 level: a host without it takes the rows below.
    if (UsableCpuLevel(level) >= CpuLevel::Avx512 && HostHasAvx512Gfni())
        return {"avx512 vbmi gfni byte-sliced, 128 blocks", detail::LokiCryptBlocksAvx512};
#endif
    return PathAtLevel<LokiPath>(level, {
#ifdef ZARVELO_LOKI_BEXTR
        {CpuLevel::Avx2, {"bmi1 bextr, 4 blocks", CryptBlocksBextr}},
#endif
        {CpuLevel::Portable, {"scalar, 4 blocks", CryptBlocksScalar}},
    });
}

void LokiCryptBlocks(const LokiKey& key, Block64* blocks, std::size_t count)
{
    ActivePath<LokiPathFor>().crypt(key, blocks, count);
}

}  // namespace zarvelo
