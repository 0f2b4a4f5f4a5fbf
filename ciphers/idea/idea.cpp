#include "ciphers/idea/idea.h"
#include "ciphers/idea/idea_key_lanes.h"

namespace zarvelo {

std::uint16_t IdeaInverse(std::uint16_t x)
{
    if (x <= 1)
        return x;
    // Extended Euclid on 65537 and x, keeping only the coefficient of x.
    std::int32_t r0 = 65537, r1 = x;
    std::int32_t s0 = 0, s1 = 1;
    while (r1 != 0) {
        const std::int32_t q = r0 / r1;
        const std::int32_t r2 = r0 - q * r1;
        const std::int32_t s2 = s0 - q * s1;
        r0 = r1;
        r1 = r2;
        s0 = s1;
        s1 = s2;
    }
    return std::uint16_t(s0 < 0 ? s0 + 65537 : s0);
}

void IdeaRotateKey(std::array<std::uint16_t, 8>& t)
{
    auto join = [](std::uint16_t left, std::uint16_t right) {
        return std::uint16_t(left << 9 | right >> 7);
    };
    const std::array<std::uint16_t, 8> s = t;
    t[0] = join(s[0], s[1]);
    t[1] = join(s[7], s[0]);
    t[2] = join(s[6], s[7]);
    t[3] = join(s[5], s[6]);
    t[4] = join(s[4], s[5]);
    t[5] = join(s[3], s[4]);
    t[6] = join(s[2], s[3]);
    t[7] = join(s[1], s[2]);
}

void IdeaExpandKey(IdeaKey& key, std::span<const std::uint8_t, 16> bytes)
{
    std::array<std::uint16_t, 8> t;
    for (std::size_t i = 0; i < 8; ++i) {
        t[i] = std::uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        key.subkeys[i] = t[i];
    }
    for (std::size_t i = 8; i < 52; ++i) {
        if (i % 8 == 0)
            IdeaRotateKey(t);
        key.subkeys[i] = t[i % 8];
    }
}

void IdeaInvertKey(IdeaKey& key)
{
    std::array<std::uint16_t, 52> s;
    for (std::size_t i = 0; i < 52; ++i)
        s[i] = key.subkeys[IdeaDecryptOrder[i]];
    for (std::size_t i = 0; i < 52; i += 6) {
        key.subkeys[i] = IdeaInverse(s[i]);
        key.subkeys[i + 1] = std::uint16_t(-s[i + 1]);
        key.subkeys[i + 2] = std::uint16_t(-s[i + 2]);
        key.subkeys[i + 3] = IdeaInverse(s[i + 3]);
        if (i + 4 < 52) {
            key.subkeys[i + 4] = s[i + 4];
            key.subkeys[i + 5] = s[i + 5];
        }
    }
}

void IdeaSetKey(IdeaKey& key, std::span<const std::uint8_t, 16> bytes, Direction direction)
{
    IdeaExpandKey(key, bytes);
    if (direction == Direction::Decrypt)
        IdeaInvertKey(key);
}

namespace detail {

void IdeaCryptBlocksPortable(const IdeaKey& key, Block64* blocks, std::size_t count)
{
    // The blocks are independent, so out-of-order execution overlaps them.
    for (std::size_t i = 0; i < count; ++i)
        IdeaCryptBlock(key, blocks[i]);
}

void IdeaCbcEncryptPortable(const IdeaKey& key, Block64& chain, std::uint8_t* data, std::size_t blocks)
{
    CbcEncryptBlocks(chain, data, blocks,
                     [&key](Block64& b) __attribute__((always_inline)) { IdeaCryptBlock(key, b); });
}

}  // namespace detail

IdeaPath IdeaPathFor(CpuLevel level)
{
    return PathAtLevel(level, kIdeaPaths);
}

IdeaChainPath IdeaChainPathFor(CpuLevel level) { return PathAtLevel(level, kIdeaChainPaths); }

void IdeaCbcEncrypt(const IdeaKey& key, Block64& chain, std::uint8_t* data, std::size_t blocks)
{
    ActivePath<IdeaChainPathFor>().encrypt(key, chain, data, blocks);
}

void IdeaCryptBlocks(const IdeaKey& key, Block64* blocks, std::size_t count)
{
    ActivePath<IdeaPathFor>().crypt(key, blocks, count);
}

namespace detail {

void IdeaSearchPlain(const IdeaKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    SearchKeyByKey<IdeaKey>(
        keys, n, blocks, m, out,
        [](IdeaKey& key, const IdeaKeyBytes& bytes) { IdeaSetKey(key, bytes, Direction::Decrypt); },
        [](const IdeaKey& key, Block64& block) { IdeaCryptBlock(key, block); });
}

std::uint8_t IdeaTestKey(const IdeaKeyBytes& key, Block64 block, Block64 chain, Block64 strict, Block64 loose)
{
    IdeaKey schedule;
    IdeaSetKey(schedule, key, Direction::Decrypt);
    IdeaCryptBlock(schedule, block);
    WipeSearchState(&schedule, sizeof schedule);
    return IdeaTestFlags(block, chain, strict, loose);
}

void IdeaTestPlain(const IdeaKeyBytes* keys, std::size_t n, Block64 block, Block64 chain, Block64 strict,
                   Block64 loose, std::uint8_t* out)
{
    for (std::size_t k = 0; k < n; ++k) out[k] = IdeaTestKey(keys[k], block, chain, strict, loose);
}

// One key at a time in a 32-bit word: the lanes' code with a lane of one,
// which spares Euclid's divisions all the same.
struct ScalarOps {
    using Vec = std::uint32_t;
    static constexpr std::size_t kLanes = 1;
    static void KeyWords(Vec (&t)[8], const IdeaKeyBytes* keys)
    {
        for (int w = 0; w < 8; ++w) t[w] = std::uint32_t(keys[0][2 * w] | keys[0][2 * w + 1] << 8);
    }
    static bool AnyEqual16(const Vec& a, const Vec& b) { return a == b; }
    static void Store(std::uint16_t* p, const Vec& v) { *p = std::uint16_t(v); }
    static void Broadcast16(Vec& r, std::uint16_t x) { r = x; }
    static void Add16(Vec& r, const Vec& a, const Vec& b) { r = (a + b) & 0xFFFF; }
    static void Sub16(Vec& r, const Vec& a, const Vec& b) { r = (a - b) & 0xFFFF; }
    static void Xor(Vec& r, const Vec& a, const Vec& b) { r = a ^ b; }
    static void Or(Vec& r, const Vec& a, const Vec& b) { r = a | b; }
    template <int S>
    static void ShiftLeft16(Vec& r, const Vec& v)
    {
        r = (v << S) & 0xFFFF;
    }
    template <int S>
    static void ShiftRight16(Vec& r, const Vec& v)
    {
        r = v >> S;
    }
    static void Mul(Vec& r, const Vec& a, const Vec& b, const Vec&) { r = IdeaMulWide(a, b); }
};

void IdeaSearchPortable(const IdeaKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    IdeaKeysInGroups<IdeaSearchLanes<ScalarOps, 1>>(keys, n, blocks, m, out,
        [](auto&&... a) { IdeaSearchLanes<ScalarOps, 1>::Group(a...); });
}

void IdeaTestPortable(const IdeaKeyBytes* keys, std::size_t n, Block64 block, Block64 chain, Block64 strict,
                      Block64 loose, std::uint8_t* out)
{
    IdeaTestInGroups<IdeaSearchLanes<ScalarOps, 1>>(keys, n, block, chain, strict, loose, out,
        [](auto&&... a) { IdeaSearchLanes<ScalarOps, 1>::TestGroup(a...); });
}

}  // namespace detail

IdeaSearchPath IdeaSearchPathFor(CpuLevel level) { return PathAtLevel(level, kIdeaSearchPaths); }

IdeaTestPath IdeaTestPathFor(CpuLevel level) { return PathAtLevel(level, kIdeaTestPaths); }

}  // namespace zarvelo
