#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ciphers/block64.h"
#include "ciphers/cpu_level.h"
#include "ciphers/key_search.h"

namespace zarvelo {

// Published IDEA's order of deriving the decryption subkeys: entry i names the
// encryption subkey that decryption subkey i comes from; the middle additive
// pair of rounds 1 to 7 is swapped. Check: [0] = 48, [7] = 44, [51] = 3.
inline constexpr std::array<std::uint8_t, 52> IdeaDecryptOrder = {
    48, 49, 50, 51, 46, 47,  //
    42, 44, 43, 45, 40, 41,  //
    36, 38, 37, 39, 34, 35,  //
    30, 32, 31, 33, 28, 29,  //
    24, 26, 25, 27, 22, 23,  //
    18, 20, 19, 21, 16, 17,  //
    12, 14, 13, 15, 10, 11,  //
    6,  8,  7,  9,  4,  5,   //
    0,  1,  2,  3,
};

// The subkeys of one direction: 6 per round, then 4 for the output
// transformation. Encryption and decryption differ only in these.
struct IdeaKey {
    std::array<std::uint16_t, 52> subkeys;
};

// Multiplication modulo 65537, the word 0 standing for 65536, on words held
// zero-extended in 32 bits (a and b below 65536), with the result
// zero-extended too, so that the block transform needs no extension between
// its chained multiplications. Since 65536 is -1 modulo 65537, a product
// hi * 65536 + lo reduces to lo - hi (plus 65537 when that borrows) without a
// division; a product is 0 only when a factor stands for 65536, and then the
// result is 1 - a - b.
inline std::uint32_t IdeaMulWide(std::uint32_t a, std::uint32_t b)
{
    const std::uint32_t p = a * b;
    if (__builtin_expect(p == 0, 0))
        return (1 - a - b) & 0xFFFF;
    const std::uint32_t lo = p & 0xFFFF;
    const std::uint32_t hi = p >> 16;
    return (lo - hi + (lo < hi)) & 0xFFFF;
}

// Addition modulo 65536 of words held zero-extended in 32 bits.
inline std::uint32_t IdeaAddWide(std::uint32_t a, std::uint32_t b) { return (a + b) & 0xFFFF; }

// Multiplicative inverse modulo 65537; 0 (65536) and 1 are their own.
std::uint16_t IdeaInverse(std::uint16_t x);

// One step of the key expansion on its eight working words: the 128-bit value
// t0..t7 (t0 most significant) rotated left by 25 bits, then the words stored
// in reverse order. The reversal is what sets these files apart from
// published IDEA; stored files depend on it.
void IdeaRotateKey(std::array<std::uint16_t, 8>& t);

// The 52 encryption subkeys of a 16-byte key, whose words are read
// little-endian: subkeys 0 to 7 are the key words.
void IdeaExpandKey(IdeaKey& key, std::span<const std::uint8_t, 16> bytes);

// Turns encryption subkeys into the decryption subkeys of published IDEA
// (inverses and negations through IdeaDecryptOrder).
void IdeaInvertKey(IdeaKey& key);

// The key setup of one direction; IdeaCryptBlock then encrypts or decrypts.
void IdeaSetKey(IdeaKey& key, std::span<const std::uint8_t, 16> bytes, Direction direction);

namespace detail {

// IdeaMulWide and IdeaAddWide as IdeaCrypt takes them.
struct IdeaWideWords {
    static std::uint32_t Mul(std::uint32_t a, std::uint32_t b) { return IdeaMulWide(a, b); }
    static std::uint32_t Add(std::uint32_t a, std::uint32_t b) { return IdeaAddWide(a, b); }
};

// IdeaCryptBlock with the arithmetic of Words, whose Mul and Add give what
// IdeaMulWide and IdeaAddWide give.
template <class Words>
[[gnu::always_inline]] inline void IdeaCrypt(const IdeaKey& key, Block64& block)
{
    const std::uint16_t* z = key.subkeys.data();
    std::uint32_t x1 = block.w[0] & 0xFFFF;
    std::uint32_t x2 = block.w[0] >> 16;
    std::uint32_t x3 = block.w[1] & 0xFFFF;
    std::uint32_t x4 = block.w[1] >> 16;
    for (int round = 0; round < 8; ++round, z += 6) {
        const std::uint32_t a = Words::Mul(x1, z[0]);
        const std::uint32_t b = (x2 + z[1]) & 0xFFFF;
        const std::uint32_t c = (x3 + z[2]) & 0xFFFF;
        const std::uint32_t d = Words::Mul(x4, z[3]);
        const std::uint32_t e = Words::Mul(a ^ c, z[4]);
        const std::uint32_t f = Words::Mul(Words::Add(b ^ d, e), z[5]);
        const std::uint32_t g = (e + f) & 0xFFFF;
        x1 = a ^ f;
        x2 = c ^ f;
        x3 = b ^ g;
        x4 = d ^ g;
    }
    // The output transformation undoes the last round's swap of the middle words.
    const std::uint32_t y1 = Words::Mul(x1, z[0]);
    const std::uint32_t y2 = (x3 + z[1]) & 0xFFFF;
    const std::uint32_t y3 = (x2 + z[2]) & 0xFFFF;
    const std::uint32_t y4 = Words::Mul(x4, z[3]);
    block.w[0] = y1 | y2 << 16;
    block.w[1] = y3 | y4 << 16;
}

}  // namespace detail

// Transforms one block in place with the subkeys of the last IdeaSetKey. The
// words X1 to X4 are file bytes 0-1 to 6-7 read little-endian, that is the low
// and high halves of w[0], then of w[1]. Forced inline: as a call, the CBC
// loop passed each block through memory and ran 15% slower.
[[gnu::always_inline]] inline void IdeaCryptBlock(const IdeaKey& key, Block64& block)
{
    detail::IdeaCrypt<detail::IdeaWideWords>(key, block);
}

// Transforms `count` independent blocks in place, each exactly as
// IdeaCryptBlock would (CBC decryption); count may be 0. The path of
// ActiveCpuLevel().
void IdeaCryptBlocks(const IdeaKey& key, Block64* blocks, std::size_t count);

using IdeaPath = BlockPath<IdeaKey, Block64>;

namespace detail {
void IdeaCryptBlocksPortable(const IdeaKey& key, Block64* blocks, std::size_t count);
#if defined(ZARVELO_SSE2_FORMS)
void IdeaCryptBlocksSse2(const IdeaKey& key, Block64* blocks, std::size_t count);
#endif
#if defined(__x86_64__)
void IdeaCryptBlocksAvx2(const IdeaKey& key, Block64* blocks, std::size_t count);
void IdeaCryptBlocksAvx512(const IdeaKey& key, Block64* blocks, std::size_t count);
#endif
}  // namespace detail

// The forms of IdeaCryptBlocks, widest first: in 16-bit lanes over 64, 16
// and 8 blocks with AVX-512 BW (idea_avx512.cpp), AVX2 (idea_avx2.cpp) and
// SSE2 (idea_sse2.cpp), each padding its tail; one block after the other in
// C++.
inline constexpr IdeaPath kIdeaPaths[] = {
#if defined(__x86_64__)
    {"avx512bw, 64 blocks", 64, kCpuAvx512Set, detail::IdeaCryptBlocksAvx512},
    {"avx2, 16 blocks", 16, kCpuAvx2Set, detail::IdeaCryptBlocksAvx2},
#endif
#if defined(ZARVELO_SSE2_FORMS)
    {"sse2, 8 blocks", 8, kCpuSse2, detail::IdeaCryptBlocksSse2},
#endif
    {"scalar", 1, 0, detail::IdeaCryptBlocksPortable},
};
static_assert(EndsInPlainForm(kIdeaPaths));

// The form that `level` (lowered to the host's) runs.
IdeaPath IdeaPathFor(CpuLevel level);

// CBC encryption in place of `blocks` blocks of file bytes at data, each
// through IdeaCryptBlock, chain the block before the first and afterwards the
// last. The path of ActiveCpuLevel().
void IdeaCbcEncrypt(const IdeaKey& key, Block64& chain, std::uint8_t* data, std::size_t blocks);

struct IdeaChainPath {
    const char* name;
    CpuFeatures needs;
    void (*encrypt)(const IdeaKey& key, Block64& chain, std::uint8_t* data, std::size_t blocks);
};

namespace detail {
void IdeaCbcEncryptPortable(const IdeaKey& key, Block64& chain, std::uint8_t* data, std::size_t blocks);
#if defined(__x86_64__) && defined(__GNUC__)
void IdeaCbcEncryptX86_64(const IdeaKey& key, Block64& chain, std::uint8_t* data, std::size_t blocks);
#endif
}  // namespace detail

// The forms of IdeaCbcEncrypt: with the arithmetic in x86-64 instructions
// (idea_x86_64.cpp), and in C++.
inline constexpr IdeaChainPath kIdeaChainPaths[] = {
#if defined(__x86_64__) && defined(__GNUC__)
    {"x86-64 arithmetic", kCpuX86_64, detail::IdeaCbcEncryptX86_64},
#endif
    {"scalar", 0, detail::IdeaCbcEncryptPortable},
};
static_assert(EndsInPlainForm(kIdeaChainPaths));

// The CBC encryption that `level` (lowered to the host's) runs.
IdeaChainPath IdeaChainPathFor(CpuLevel level);

// The key search's forms: the same blocks decrypted under many keys, each
// lane making its own decryption subkeys (idea_key_lanes.h).
using IdeaSearchPath = KeySearchPath<IdeaKeyBytes>;

namespace detail {
void IdeaSearchPlain(const IdeaKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out);
void IdeaSearchPortable(const IdeaKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out);
#if defined(ZARVELO_SSE2_FORMS)
void IdeaSearchSse2(const IdeaKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out);
#endif
#if defined(__x86_64__)
void IdeaSearchAvx2(const IdeaKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out);
#endif
}  // namespace detail

// 32 keys in two registers of AVX2 (idea_avx2.cpp), 16 in two of SSE2
// (idea_sse2.cpp), one at a time in C++; the plain form is IdeaSetKey (with
// Euclid's inverses) and IdeaCryptBlock, key by key.
inline constexpr IdeaSearchPath kIdeaSearchPaths[] = {
#if defined(__x86_64__)
    {"avx2, 32 keys", 32, kCpuAvx2Set, detail::IdeaSearchAvx2},
#endif
#if defined(ZARVELO_SSE2_FORMS)
    {"sse2, 16 keys", 16, kCpuSse2, detail::IdeaSearchSse2},
#endif
    {"scalar", 1, 0, detail::IdeaSearchPortable},
};
static_assert(EndsInPlainForm(kIdeaSearchPaths));
inline constexpr IdeaSearchPath kIdeaSearchPlain = {"plain", 1, 0, detail::IdeaSearchPlain};

IdeaSearchPath IdeaSearchPathFor(CpuLevel level);

// The test of the length block's bits (KeyTestPath) in the same lanes;
// where the old program's bits alone are asked, the lanes leave out the
// multiplications that only the other bits need (idea_key_lanes.h).
using IdeaTestPath = KeyTestPath<IdeaKeyBytes>;

namespace detail {
void IdeaTestPlain(const IdeaKeyBytes* keys, std::size_t n, Block64 block, Block64 chain, Block64 strict,
                   Block64 loose, std::uint8_t* out);
void IdeaTestPortable(const IdeaKeyBytes* keys, std::size_t n, Block64 block, Block64 chain, Block64 strict,
                      Block64 loose, std::uint8_t* out);
#if defined(ZARVELO_SSE2_FORMS)
void IdeaTestSse2(const IdeaKeyBytes* keys, std::size_t n, Block64 block, Block64 chain, Block64 strict,
                  Block64 loose, std::uint8_t* out);
#endif
#if defined(__x86_64__)
void IdeaTestAvx2(const IdeaKeyBytes* keys, std::size_t n, Block64 block, Block64 chain, Block64 strict,
                  Block64 loose, std::uint8_t* out);
#endif
}  // namespace detail

inline constexpr IdeaTestPath kIdeaTestPaths[] = {
#if defined(__x86_64__)
    {"avx2, 32 keys", 32, kCpuAvx2Set, detail::IdeaTestAvx2},
#endif
#if defined(ZARVELO_SSE2_FORMS)
    {"sse2, 16 keys", 16, kCpuSse2, detail::IdeaTestSse2},
#endif
    {"scalar", 1, 0, detail::IdeaTestPortable},
};
static_assert(EndsInPlainForm(kIdeaTestPaths));
inline constexpr IdeaTestPath kIdeaTestPlain = {"plain", 1, 0, detail::IdeaTestPlain};

IdeaTestPath IdeaTestPathFor(CpuLevel level);

}  // namespace zarvelo
