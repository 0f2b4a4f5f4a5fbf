#include "ciphers/des.h"
#include "ciphers/des_search_bitsliced.h"
#include "ciphers/key_search.h"

namespace zarvelo {

#if defined(__x86_64__)
namespace detail {
void DesSearchAvx2(const DesKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out);
void DesTestAvx2(const DesKeyBytes* keys, std::size_t n, Block64 block, Block64 chain, Block64 strict, Block64 loose,
                 std::uint8_t* out);
}  // namespace detail
#endif

namespace {

// The reference: the key setup and the block transform of the decryption.
void DecryptPlain(const DesKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    DesKey key;
    for (std::size_t k = 0; k < n; ++k) {
        DesSetKey(key, keys[k], Direction::Decrypt);
        for (std::size_t b = 0; b < m; ++b) {
            out[k * m + b] = blocks[b];
            DesCryptBlock(key, out[k * m + b]);
        }
    }
    detail::WipeSearchState(&key, sizeof key);
}

void TestPlain(const DesKeyBytes* keys, std::size_t n, Block64 block, Block64 chain, Block64 strict, Block64 loose,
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
    detail::WipeSearchState(&key, sizeof key);
}

// 64 keys in the bits of a 64-bit word. Loads and stores go through the
// bytes, so that big-endian hosts give the same lanes.
struct PortableOps {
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

void Group64(const DesKeyBytes* keys, const Block64* blocks, std::size_t m, Block64* out)
{
    detail::DesSearchGroup<PortableOps>(keys, blocks, m, out);
}

void DecryptBitsliced64(const DesKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    detail::DesSearchInGroups<64>(keys, n, blocks, m, out, Group64);
}

void TestGroup64(const DesKeyBytes* keys, Block64 block, Block64 chain, Block64 strict, Block64 loose, std::uint8_t* out)
{
    detail::DesTestGroup<PortableOps>(keys, block, chain, strict, loose, out);
}

void TestBitsliced64(const DesKeyBytes* keys, std::size_t n, Block64 block, Block64 chain, Block64 strict,
                     Block64 loose, std::uint8_t* out)
{
    detail::DesTestInGroups<64>(keys, n, block, chain, strict, loose, out, TestGroup64);
}

}  // namespace

DesSearchPath DesSearchPathFor(CpuLevel level)
{
    return PathAtLevel<DesSearchPath>(level, {
#if defined(__x86_64__)
        {CpuLevel::Avx2, {"avx2 bitsliced, 256 keys", detail::DesSearchAvx2}},
#endif
        {CpuLevel::Portable, {"bitsliced, 64 keys", DecryptBitsliced64}},
    });
}

DesSearchPath DesSearchPlain() { return {"plain", DecryptPlain}; }

DesTestPath DesTestPathFor(CpuLevel level)
{
    return PathAtLevel<DesTestPath>(level, {
#if defined(__x86_64__)
        {CpuLevel::Avx2, {"avx2 bitsliced, 256 keys", detail::DesTestAvx2}},
#endif
        {CpuLevel::Portable, {"bitsliced, 64 keys", TestBitsliced64}},
    });
}

DesTestPath DesTestPlain() { return {"plain", TestPlain}; }

}  // namespace zarvelo
