#include "ciphers/des/des.h"
#include "ciphers/des/des_keys_bitsliced.h"

namespace zarvelo {

namespace {

std::uint32_t Rotl28(std::uint32_t x, unsigned n) { return (x << n | x >> (28 - n)) & 0x0fffffff; }

std::uint32_t Rotr28(std::uint32_t x, unsigned n) { return (x >> n | x << (28 - n)) & 0x0fffffff; }

// The 48 bits of PC-2 applied to C and D, first bit as bit 47.
std::uint64_t PermutedChoice2(std::uint32_t c, std::uint32_t d)
{
    const std::uint64_t cd = std::uint64_t(c) << 28 | d;
    std::uint64_t subkey = 0;
    for (std::size_t i = 0; i < kDesPc2.size(); ++i) subkey |= (cd >> (55 - kDesPc2[i]) & 1) << (47 - i);
    return subkey;
}

// Exchanges the bits of a selected by mask << shift with the bits of b
// selected by mask.
void SwapBits(std::uint32_t& a, std::uint32_t& b, unsigned shift, std::uint32_t mask)
{
    const std::uint32_t t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

// IP as bit swaps on the big-endian halves, leaving them rotated as the round
// wants them. It takes fewer instructions than the nibble tables, which is
// what counts when several blocks share the core (7% in batches).
void InitialPermutation(std::uint32_t& l, std::uint32_t& r)
{
    SwapBits(l, r, 4, 0x0f0f0f0f);
    SwapBits(l, r, 16, 0x0000ffff);
    SwapBits(r, l, 2, 0x33333333);
    SwapBits(r, l, 8, 0x00ff00ff);
    SwapBits(l, r, 1, 0x55555555);
    l = Rotl32(l, 1);
    r = Rotl32(r, 1);
}

// IP^-1, undoing InitialPermutation step by step.
void FinalPermutation(std::uint32_t& l, std::uint32_t& r)
{
    l = Rotr32(l, 1);
    r = Rotr32(r, 1);
    SwapBits(l, r, 1, 0x55555555);
    SwapBits(r, l, 8, 0x00ff00ff);
    SwapBits(r, l, 2, 0x33333333);
    SwapBits(l, r, 16, 0x0000ffff);
    SwapBits(l, r, 4, 0x0f0f0f0f);
}

// Lanes blocks at a time: the lanes are independent, so the table loads of one
// overlap the XORs of the others.
template <std::size_t Lanes>
void CryptLanes(const DesKey& key, Block64* blocks)
{
    std::uint32_t l[Lanes];
    std::uint32_t r[Lanes];
    for (std::size_t i = 0; i < Lanes; ++i) {
        l[i] = __builtin_bswap32(blocks[i].w[0]);
        r[i] = __builtin_bswap32(blocks[i].w[1]);
        InitialPermutation(l[i], r[i]);
    }
    const std::uint32_t* k = key.subkeys.data();
    for (int round = 0; round < 16; round += 2, k += 4) {
        for (std::size_t i = 0; i < Lanes; ++i) l[i] = detail::DesRound(l[i], r[i], k[0], k[1]);
        for (std::size_t i = 0; i < Lanes; ++i) r[i] = detail::DesRound(r[i], l[i], k[2], k[3]);
    }
    for (std::size_t i = 0; i < Lanes; ++i) {
        FinalPermutation(r[i], l[i]);
        blocks[i].w[0] = __builtin_bswap32(r[i]);
        blocks[i].w[1] = __builtin_bswap32(l[i]);
    }
}

}  // namespace

namespace detail {

// Several blocks go through the rounds together to hide the table latency.
void DesCryptBlocksPortable(const DesKey& key, Block64* blocks, std::size_t count)
{
    // Eight lanes fill the core: four run 15% slower, twelve no faster.
    constexpr std::size_t kLanes = 8;
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) CryptLanes<kLanes>(key, blocks + i);
    for (; i < count; ++i) DesCryptBlock(key, blocks[i]);
}

}  // namespace detail

void DesSetKey(DesKey& key, std::span<const std::uint8_t, 8> bytes, Direction direction)
{
    // The halves after PC-1, each with its first bit as bit 27, so that the
    // rotations of FIPS 46 are integer rotations within 28 bits.
    auto bit = [&](unsigned n) { return std::uint32_t(bytes[n / 8] >> (7 - n % 8) & 1); };
    std::uint32_t c = 0;
    std::uint32_t d = 0;
    for (unsigned i = 0; i < 28; ++i) {
        c = c << 1 | bit(kDesPc1[i]);
        d = d << 1 | bit(kDesPc1[28 + i]);
    }
    for (int round = 0; round < 16; ++round) {
        if (direction == Direction::Encrypt) {
            c = Rotr28(c, kDesEncryptShifts[round]);
            d = Rotr28(d, kDesEncryptShifts[round]);
        } else {
            c = Rotl28(c, kDesDecryptShifts[round]);
            d = Rotl28(d, kDesDecryptShifts[round]);
        }
        const std::uint64_t subkey = PermutedChoice2(c, d);
        auto group = [&](int box) { return std::uint32_t(subkey >> (42 - 6 * box) & 63); };
        key.subkeys[2 * round] = group(0) << 24 | group(2) << 16 | group(4) << 8 | group(6);
        key.subkeys[2 * round + 1] = group(1) << 24 | group(3) << 16 | group(5) << 8 | group(7);
    }
}

DesPath DesPathFor(CpuLevel level)
{
    return PathAtLevel(level, kDesPaths);
}

void DesCryptBlocks(const DesKey& key, Block64* blocks, std::size_t count)
{
    ActivePath<DesPathFor>().crypt(key, blocks, count);
}

namespace {

// 64 keys in the bits of a 64-bit word. Loads and stores go through the
// bytes, so that big-endian hosts give the same lanes.
struct KeyLanesPortable {
    using Vec = std::uint64_t;
    static constexpr std::size_t kKeys = 1;
    static void Load(Vec& r, const DesKeyBytes* key)
    {
        r = 0;
        for (int i = 0; i < 8; ++i) r |= Vec((*key)[i]) << (8 * i);
    }
    static void Store(Block64* b, const Vec& v) { *b = {{std::uint32_t(v), std::uint32_t(v >> 32)}}; }
    static void Broadcast64(Vec& r, std::uint64_t x) { r = x; }
    static void And(Vec& r, const Vec& a, const Vec& b) { r = a & b; }
    static void Or(Vec& r, const Vec& a, const Vec& b) { r = a | b; }
    static void Xor(Vec& r, const Vec& a, const Vec& b) { r = a ^ b; }
    static void AndNot(Vec& r, const Vec& a, const Vec& b) { r = ~a & b; }
    static void Select(Vec& r, const Vec& s, const Vec& one, const Vec& zero) { r = zero ^ (s & (zero ^ one)); }
    static bool AllOnes(const Vec& v) { return v == ~Vec{0}; }
    template <int S>
    static void ShiftRight64(Vec& r, const Vec& v)
    {
        r = v >> S;
    }
    template <int S>
    static void ShiftLeft64(Vec& r, const Vec& v)
    {
        r = v << S;
    }
};

void SearchGroup64(const DesKeyBytes* keys, const Block64* blocks, std::size_t m, Block64* out)
{
    detail::DesSearchGroup<KeyLanesPortable>(keys, blocks, m, out);
}

}  // namespace

namespace detail {

void DesSearchPlain(const DesKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    SearchKeyByKey<DesKey>(
        keys, n, blocks, m, out,
        [](DesKey& key, const DesKeyBytes& bytes) { DesSetKey(key, bytes, Direction::Decrypt); },
        [](const DesKey& key, Block64& block) { DesCryptBlock(key, block); });
}

void DesTestPlain(const DesKeyBytes* keys, std::size_t n, Block64 block, Block64 chain, Block64 strict, Block64 loose,
                  std::uint8_t* out)
{
    if (loose.w[0] == 0 && loose.w[1] == 0) loose = strict;
    DesKey key;
    for (std::size_t k = 0; k < n; ++k) {
        DesSetKey(key, keys[k], Direction::Decrypt);
        Block64 p = block;
        DesCryptBlock(key, p);
        p.w[0] ^= chain.w[0];
        p.w[1] ^= chain.w[1];
        auto passes = [&](const Block64& mask) { return (p.w[0] & mask.w[0]) == 0 && (p.w[1] & mask.w[1]) == 0; };
        out[k] = std::uint8_t(passes(strict) | passes(loose) << 1);
    }
    WipeSearchState(&key, sizeof key);
}

void DesSearchPortable(const DesKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    SearchInGroups<64>(keys, n, blocks, m, out, SearchGroup64);
}

void DesTestPortable(const DesKeyBytes* keys, std::size_t n, Block64 block, Block64 chain, Block64 strict,
                     Block64 loose, std::uint8_t* out)
{
    detail::DesTestInGroups<KeyLanesPortable>(keys, n, block, chain, strict, loose, out);
}

}  // namespace detail

DesSearchPath DesSearchPathFor(CpuLevel level) { return PathAtLevel(level, kDesSearchPaths); }

DesTestPath DesTestPathFor(CpuLevel level) { return PathAtLevel(level, kDesTestPaths); }

}  // namespace zarvelo
