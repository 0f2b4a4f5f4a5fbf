#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "ciphers/loki91/loki91.h"
#include "tests/test_support.h"
#include "tests/vec_file.h"

namespace zarvelo {
namespace {

using KeyBytes = std::array<std::uint8_t, 8>;
using Expansion = std::array<std::uint8_t, 6>;

// The plain forms: one bit at a time through the mask table, as the cipher
// was first described. The fast forms are checked against these.

// Mask of bit n within its byte, as entry n mod 8; bits count from the least
// significant end. Check: mask[0] = 0x01, mask[7] = 0x80.
constexpr std::array<std::uint8_t, 8> kLokiBitMask = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};

// Bit 11, for example, is byte 11 / 8 = 1 with mask[3] = 0x08.
bool LokiGetBit(const std::uint8_t* bytes, unsigned n) { return (bytes[n / 8] & kLokiBitMask[n % 8]) != 0; }

// Writes the bit either way, so false clears a bit that was set. It changes the byte in place and
// keeps the other seven bits, so the buffer must hold defined values before the first call.
void LokiSetBit(std::uint8_t* bytes, unsigned n, bool value)
{
    if (value)
        bytes[n / 8] |= kLokiBitMask[n % 8];
    else
        bytes[n / 8] &= std::uint8_t(~kLokiBitMask[n % 8]);
}

// Output bit i copies input bit kLokiE[i]; the table names the source, not the destination.
// Storing x little endian puts bit n of the word at bit n % 8 of byte n / 8, which is the
// numbering LokiGetBit uses.
Expansion LokiExpand(std::uint32_t x)
{
    std::uint8_t in[4];
    StoreLe32(in, x);
    Expansion e{};
    for (unsigned i = 0; i < 48; ++i) LokiSetBit(e.data(), i, LokiGetBit(in, kLokiE[i]));
    return e;
}

// Cuts the 48 bits into four 12-bit indexes, lowest first, and puts each 8-bit result in the byte
// of the same rank. For x = 1 the expansion sets bits 3 and 47, so group0 = 8 and group3 = 0x800,
// and group0 gives kLokiS[8] = 1 in the low byte.
std::uint32_t LokiSubstitute(const Expansion& e)
{
    const unsigned group0 = e[0] | (e[1] & 0x0F) << 8;
    const unsigned group1 = e[1] >> 4 | e[2] << 4;
    const unsigned group2 = e[3] | (e[4] & 0x0F) << 8;
    const unsigned group3 = e[4] >> 4 | e[5] << 4;
    return std::uint32_t(kLokiS[group0]) | std::uint32_t(kLokiS[group1]) << 8 | std::uint32_t(kLokiS[group2]) << 16 |
           std::uint32_t(kLokiS[group3]) << 24;
}

// Output bit i copies input bit kLokiP[i], so input bit 31 lands in bit 0 and input bit 0 in bit
// 31.
std::uint32_t LokiPermute(std::uint32_t s)
{
    std::uint8_t in[4], out[4] = {};
    StoreLe32(in, s);
    for (unsigned i = 0; i < 32; ++i) LokiSetBit(out, i, LokiGetBit(in, kLokiP[i]));
    return LoadLe32(out);
}

std::uint32_t ReferenceF(std::uint32_t x) { return LokiPermute(LokiSubstitute(LokiExpand(x))); }

// Subkeys straight from the key halves, no rotation; Decrypt reversed.
std::array<std::uint32_t, 16> ReferenceSubkeys(const KeyBytes& key, Direction direction)
{
    const std::uint32_t kl = LoadLe32(key.data()), kr = LoadLe32(key.data() + 4);
    const std::array<std::uint32_t, 16> encrypt = {kl, kl, kr, kr, kl, kl, kr, kr, kl, kl, kr, kr, kl, kl, kr, kr};
    std::array<std::uint32_t, 16> subkeys = encrypt;
    if (direction == Direction::Decrypt)
        for (std::size_t i = 0; i < 16; ++i) subkeys[i] = encrypt[15 - i];
    return subkeys;
}

// The subkey enters before the expansion, so a key bit that feeds two groups changes both.
Block64 ReferenceCrypt(const std::array<std::uint32_t, 16>& subkeys, Block64 block)
{
    std::uint32_t l = block.w[0], r = block.w[1];
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint32_t f = ReferenceF(r ^ subkeys[i]);
        const std::uint32_t newR = l ^ f;
        l = r;
        r = newR;
    }
    // The halves leave swapped. This lets the same loop, given the subkeys in reverse order, undo
    // the encryption; returning {l, r} would break that.
    return Block64{{r, l}};
}

LokiKey KeyFor(const KeyBytes& key, Direction direction)
{
    LokiKey k;
    LokiSetKey(k, key, direction);
    return k;
}

KeyBytes RandomKey(std::mt19937& rng)
{
    KeyBytes key;
    for (auto& b : key) b = std::uint8_t(rng());
    return key;
}

// Braces evaluate left to right, so w[0] always takes the first draw and a seed gives the same
// block with any compiler.
Block64 RandomBlock(std::mt19937& rng) { return Block64{{std::uint32_t(rng()), std::uint32_t(rng())}}; }

// Sixteen unrelated subkeys, which no key setup gives (it repeats each
// subkey in two neighbouring rounds), so that a round taking its
// neighbour's subkey shows.
LokiKey RandomSubkeys(std::mt19937& rng)
{
    LokiKey key;
    for (auto& k : key.subkeys) k = std::uint32_t(rng());
    return key;
}

// Blocks compare as their file bytes, which also reads well in a failure.
std::string Hex(const Block64& b)
{
    std::uint8_t bytes[8];
    StoreBlock(bytes, b);
    return test::ToHex(bytes, 8);
}

TEST(Loki91, TableCheckValues)
{
    test::ExpectEntries("kLokiE", kLokiE, {{0, 3}, {4, 31}, {47, 0}});
    test::ExpectEntries("kLokiP", kLokiP, {{0, 31}, {1, 23}, {31, 0}});
    test::ExpectEntries("kLokiModuli", kLokiModuli, {{0, 375}, {1, 379}, {15, 499}});
    test::ExpectEntries("kLokiBitMask", kLokiBitMask, {{0, 0x01}, {7, 0x80}});
    // t = 255, 0, 1, 2 in row 0 and t = 238 in row 1; 2^31 mod 375 = 23
    // (23 and not GF(2^8)'s 29), 238^31 mod 379 = 370 keeps its low 8 bits.
    test::ExpectEntries("kLokiS", kLokiS, {{0, 0}, {4, 0}, {8, 1}, {12, 23}, {1, 114}});
    test::ExpectEntries("kLokiSp", kLokiSp, {{0, 0}, {0x100, 0x10000000}, {0x800, 0x01001110}});
}

TEST(Loki91, EAndPFollowTheirFormulas)
{
    // The second + 32 is needed because C++ gives a negative remainder for a negative number: j =
    // 0, m = 4 gives -1, which becomes 31.
    for (int j = 0; j < 4; ++j)
        for (int m = 0; m < 12; ++m)
            EXPECT_EQ(kLokiE[std::size_t(12 * j + m)], ((3 - 8 * j - m) % 32 + 32) % 32) << 12 * j + m;
    for (int i = 0; i < 32; ++i) EXPECT_EQ(kLokiP[std::size_t(i)], 31 - 8 * (i % 4) - i / 4) << i;
}

// Every remainder recomputed by 31 plain multiplications, independently of
// the square-and-multiply that builds the table.
TEST(Loki91, STableFollowsItsRule)
{
    int wide = 0;
    for (unsigned x = 0; x < 4096; ++x) {
        // Row bits are x's bits 11, 10, 1 and 0, and the column is bits 2 to 9. For x = 12 the row
        // is 0 and the column 3, so t = (3 + 255) % 256 = 2.
        const unsigned row = 8 * ((x >> 11) & 1) + 4 * ((x >> 10) & 1) + 2 * ((x >> 1) & 1) + (x & 1);
        const unsigned column = (x / 4) % 256;
        const unsigned t = (column + ((17 * row) ^ 255)) % 256;
        const unsigned g = kLokiModuli[row];
        unsigned v = 1;
        for (int e = 0; e < 31; ++e) v = v * t % g;
        if (v >= 256) ++wide;
        ASSERT_EQ(kLokiS[x], v % 256) << "entry " << x;
    }
    // Counts the remainders of 256 or more, where storing a byte drops the high part. A change in
    // the moduli or the row rule would likely move this number.
    EXPECT_EQ(wide, 1626);
}

TEST(Loki91, EveryBitOfXEntersTheExpansion)
{
    // One input bit at a time, so the set output bits count its uses: bit 0 appears at positions 3
    // and 47, bit 4 only at 43. In total 16 bits used twice and 16 used once fill the 48 places.
    for (unsigned bit = 0; bit < 32; ++bit) {
        const Expansion e = LokiExpand(std::uint32_t(1) << bit);
        int uses = 0;
        for (std::uint8_t byte : e) uses += std::popcount(byte);
        // bits 0-3, 8-11, 16-19 and 24-27 feed two neighbouring groups
        EXPECT_EQ(uses, bit % 8 < 4 ? 2 : 1) << "bit " << bit;
    }
}

TEST(Loki91, SubkeysAreTheUnrotatedHalvesInRoundOrder)
{
    const KeyBytes key = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    // The halves load little endian, so the bytes 01 23 45 67 become 0x67452301.
    const std::uint32_t kl = 0x67452301, kr = 0xEFCDAB89;
    const std::array<std::uint32_t, 16> encrypt = {kl, kl, kr, kr, kl, kl, kr, kr, kl, kl, kr, kr, kl, kl, kr, kr};
    const std::array<std::uint32_t, 16> decrypt = {kr, kr, kl, kl, kr, kr, kl, kl, kr, kr, kl, kl, kr, kr, kl, kl};
    EXPECT_EQ(KeyFor(key, Direction::Encrypt).subkeys, encrypt);
    EXPECT_EQ(KeyFor(key, Direction::Decrypt).subkeys, decrypt);
}

TEST(Loki91, EqualHalvesMakeBothDirectionsOneInvolution)
{
    const KeyBytes key = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    const LokiKey enc = KeyFor(key, Direction::Encrypt);
    const LokiKey dec = KeyFor(key, Direction::Decrypt);
    EXPECT_EQ(enc.subkeys, dec.subkeys);
    // With all sixteen subkeys equal, reversing their order changes nothing, so encrypting twice
    // restores the block.
    for (std::uint32_t k : enc.subkeys) EXPECT_EQ(k, 0x78787878u);
    std::mt19937 rng(91);
    for (int i = 0; i < 100; ++i) {
        const Block64 plain = RandomBlock(rng);
        Block64 b = plain;
        LokiCryptBlock(enc, b);
        EXPECT_NE(Hex(b), Hex(plain));
        LokiCryptBlock(enc, b);
        EXPECT_EQ(Hex(b), Hex(plain));
    }
}

TEST(Loki91, FastRoundFunctionMatchesTheBitwiseForm)
{
    // 0x0F0F0F0F sets just the bits that the expansion uses twice, and 0xF0F0F0F0 those it uses
    // once.
    std::vector<std::uint32_t> xs = {0, 0xFFFFFFFF, 0x0F0F0F0F, 0xF0F0F0F0};
    for (unsigned bit = 0; bit < 32; ++bit) xs.push_back(std::uint32_t(1) << bit);
    std::mt19937 rng(4096);
    for (int i = 0; i < 5000; ++i) xs.push_back(std::uint32_t(rng()));
    for (std::uint32_t x : xs) ASSERT_EQ(LokiF(x), ReferenceF(x)) << std::hex << "x = " << x;
}

TEST(Loki91, FastBlockMatchesTheBitwiseFormAndRoundTrips)
{
    std::mt19937 rng(1991);
    for (int i = 0; i < 2000; ++i) {
        const KeyBytes key = RandomKey(rng);
        const Block64 plain = RandomBlock(rng);
        const LokiKey enc = KeyFor(key, Direction::Encrypt);
        const LokiKey dec = KeyFor(key, Direction::Decrypt);
        Block64 b = plain;
        LokiCryptBlock(enc, b);
        ASSERT_EQ(Hex(b), Hex(ReferenceCrypt(ReferenceSubkeys(key, Direction::Encrypt), plain))) << "case " << i;
        ASSERT_NE(Hex(b), Hex(plain));
        LokiCryptBlock(dec, b);
        ASSERT_EQ(Hex(b), Hex(plain)) << "case " << i;
        // decryption as a transform of its own, not only as the inverse
        const Block64 other = RandomBlock(rng);
        b = other;
        LokiCryptBlock(dec, b);
        ASSERT_EQ(Hex(b), Hex(ReferenceCrypt(ReferenceSubkeys(key, Direction::Decrypt), other))) << "case " << i;

        // These subkeys have no direction, so only the forward result is compared.
        const LokiKey arbitrary = RandomSubkeys(rng);
        b = other;
        LokiCryptBlock(arbitrary, b);
        ASSERT_EQ(Hex(b), Hex(ReferenceCrypt(arbitrary.subkeys, other))) << "case " << i;
    }
}

// Decryption goes through the batch form with one block, as the container's tail does.
TEST(Loki91, Vectors)
{
    test::VecCipher loki = test::DirectedBlockCipher<8>(
        "loki91.vec", KeyFor, LokiCryptBlock, [](const LokiKey& k, Block64& b) { LokiCryptBlocks(k, &b, 1); });
    // The bitwise form joins as a reference for encryption only, since its subkeys are built with
    // Direction::Encrypt. It has to be set before CheckVecFile receives the cipher.
    loki.reference = test::BlockTransform(
        [](const test::Bytes& key) { return ReferenceSubkeys(test::Fixed<8>(key), Direction::Encrypt); },
        [](const std::array<std::uint32_t, 16>& subkeys, Block64& b) { b = ReferenceCrypt(subkeys, b); });
    test::CheckVecFile(loki);
}

}  // namespace
}  // namespace zarvelo
