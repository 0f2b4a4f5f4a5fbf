#if ZARVELO_ORACLES
#include <botan/block_cipher.h>
#endif

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "ciphers/idea/idea.h"
#include "tests/vec_file.h"

namespace zarvelo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Key16 = std::array<std::uint8_t, 16>;
using Subkeys = std::array<std::uint16_t, 52>;

// ---- Plain reference, written from the cipher's description ----

std::uint16_t RefMul(std::uint16_t a, std::uint16_t b)
{
    if (a == 0)
        return std::uint16_t(1 - b);
    if (b == 0)
        return std::uint16_t(1 - a);
    const std::uint32_t r = std::uint32_t(a) * b % 65537;
    return std::uint16_t(r == 65536 ? 0 : r);
}

// x^65535 modulo 65537 by Fermat, for x from 2 to 65535.
std::uint16_t RefInverse(std::uint16_t x)
{
    std::uint64_t result = 1, base = x;
    for (unsigned e = 65535; e != 0; e >>= 1, base = base * base % 65537)
        if (e & 1)
            result = result * base % 65537;
    return std::uint16_t(result);
}

// Key words from bytes, little-endian as these files read them, or big-endian
// as published IDEA reads them. The rotation is done on the 128-bit number.
Subkeys RefExpandKey(const Key16& key, bool published)
{
    std::array<std::uint16_t, 8> t;
    for (int i = 0; i < 8; ++i)
        t[i] = published ? std::uint16_t(key[2 * i] << 8 | key[2 * i + 1])
                         : std::uint16_t(key[2 * i] | key[2 * i + 1] << 8);
    Subkeys z{};
    for (int i = 0; i < 52; ++i) {
        if (i >= 8 && i % 8 == 0) {
            // The words t[0] (most significant) to t[7] as one number,
            // rotated left by 25 bits: a word and 9 bits more. Word by word,
            // since 32-bit hosts have no 128-bit integer.
            std::array<std::uint16_t, 8> s;
            for (int j = 0; j < 8; ++j)
                s[j] = std::uint16_t(t[(j + 1) % 8] << 9 | t[(j + 2) % 8] >> 7);
            for (int j = 0; j < 8; ++j)
                t[published ? j : 7 - j] = s[j];
        }
        z[i] = t[i % 8];
    }
    return z;
}

Subkeys RefDecryptSubkeys(const Subkeys& e)
{
    auto inv = [](std::uint16_t x) { return x <= 1 ? x : RefInverse(x); };
    Subkeys d{};
    for (int g = 0; g <= 8; ++g) {
        // Group g of the decryption takes round 8 - g of the encryption, whose
        // additive pair is swapped except in the first and last group.
        const int src = 48 - 6 * g;
        const bool swap = g != 0 && g != 8;
        d[6 * g] = inv(e[src]);
        d[6 * g + 1] = std::uint16_t(-e[src + (swap ? 2 : 1)]);
        d[6 * g + 2] = std::uint16_t(-e[src + (swap ? 1 : 2)]);
        d[6 * g + 3] = inv(e[src + 3]);
        if (g < 8) {
            d[6 * g + 4] = e[src - 2];
            d[6 * g + 5] = e[src - 1];
        }
    }
    return d;
}

std::array<std::uint8_t, 8> RefCryptBlock(const Subkeys& z, const std::array<std::uint8_t, 8>& in)
{
    std::uint16_t x[4];
    for (int i = 0; i < 4; ++i)
        x[i] = std::uint16_t(in[2 * i] | in[2 * i + 1] << 8);
    for (int r = 0; r < 8; ++r) {
        const std::uint16_t* k = &z[6 * r];
        const std::uint16_t a = RefMul(x[0], k[0]);
        const std::uint16_t b = std::uint16_t(x[1] + k[1]);
        const std::uint16_t c = std::uint16_t(x[2] + k[2]);
        const std::uint16_t d = RefMul(x[3], k[3]);
        const std::uint16_t e = RefMul(a ^ c, k[4]);
        const std::uint16_t f = RefMul(std::uint16_t((b ^ d) + e), k[5]);
        const std::uint16_t g = std::uint16_t(e + f);
        x[0] = a ^ f;
        x[1] = c ^ f;
        x[2] = b ^ g;
        x[3] = d ^ g;
    }
    const std::uint16_t y[4] = {RefMul(x[0], z[48]), std::uint16_t(x[2] + z[49]), std::uint16_t(x[1] + z[50]),
                                RefMul(x[3], z[51])};
    std::array<std::uint8_t, 8> out;
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = std::uint8_t(y[i]);
        out[2 * i + 1] = std::uint8_t(y[i] >> 8);
    }
    return out;
}

// ---- Helpers ----

std::span<const std::uint8_t, 16> Span16(const Key16& k) { return std::span<const std::uint8_t, 16>(k); }

IdeaKey SetKey(const Key16& k, Direction direction)
{
    IdeaKey key;
    IdeaSetKey(key, Span16(k), direction);
    return key;
}

std::array<std::uint8_t, 8> Crypt(const IdeaKey& key, const std::array<std::uint8_t, 8>& in)
{
    Block64 b = LoadBlock(in.data());
    IdeaCryptBlock(key, b);
    std::array<std::uint8_t, 8> out;
    StoreBlock(out.data(), b);
    return out;
}

// Swaps the bytes of every 16-bit word: little-endian words to the
// big-endian ones of published IDEA and back.
template <typename T>
T SwapPairs(T v)
{
    for (std::size_t i = 0; i + 1 < v.size(); i += 2)
        std::swap(v[i], v[i + 1]);
    return v;
}

// Random bytes, and one time in four some 16-bit words zeroed (each with a
// chance of one in `oneIn`), so that zero subkeys and words and their
// products with 65536 are hit.
template <std::size_t N>
std::array<std::uint8_t, N> RandomWithZeroWords(std::mt19937& rng, unsigned oneIn)
{
    std::array<std::uint8_t, N> b;
    for (auto& x : b)
        x = std::uint8_t(rng());
    if (rng() % 4 == 0)
        for (std::size_t w = 0; w < N / 2; ++w)
            if (rng() % oneIn == 0)
                b[2 * w] = b[2 * w + 1] = 0;
    return b;
}

Key16 RandomKey(std::mt19937& rng) { return RandomWithZeroWords<16>(rng, 3); }

std::array<std::uint8_t, 8> RandomBlock(std::mt19937& rng) { return RandomWithZeroWords<8>(rng, 2); }

// ---- Arithmetic ----

// The multiplication as the cipher's description has it, on 16-bit words.
std::uint16_t IdeaMul(std::uint16_t a, std::uint16_t b) { return std::uint16_t(IdeaMulWide(a, b)); }

TEST(IdeaMul, ZeroStandsFor65536)
{
    EXPECT_EQ(IdeaMul(0, 0), 1);
    EXPECT_EQ(IdeaMul(256, 256), 0);  // 65536 modulo 65537 is stored as 0
    EXPECT_EQ(IdeaMul(0, 2), 65535);
    EXPECT_EQ(IdeaMul(65535, 0), 2);
    for (std::uint32_t a = 0; a < 65536; ++a) {
        const auto w = std::uint16_t(a);
        EXPECT_EQ(IdeaMul(0, w), std::uint16_t(1 - w));
        EXPECT_EQ(IdeaMul(w, 0), std::uint16_t(1 - w));
        for (std::uint16_t b : {0, 1, 65535}) {
            // The wide form must also leave the upper half clear.
            ASSERT_EQ(IdeaMulWide(a, b), RefMul(w, b)) << a << " * " << b;
            ASSERT_EQ(IdeaMulWide(b, a), RefMul(b, w)) << b << " * " << a;
        }
        if (a >= 1) {
            // b with a * b = -1 = 65536 modulo 65537: the remainder that is stored as 0.
            const auto b = std::uint16_t(65537 - (a == 1 ? 1 : RefInverse(w)));
            ASSERT_EQ(IdeaMul(w, b), 0) << a << " * " << b;
        }
    }
}

TEST(IdeaMul, AgreesWithDivision)
{
    std::mt19937 rng(65537);
    for (int i = 0; i < (1 << 22); ++i) {
        const std::uint32_t r = rng();
        const auto a = std::uint16_t(r), b = std::uint16_t(r >> 16);
        ASSERT_EQ(IdeaMulWide(a, b), RefMul(a, b)) << a << " * " << b;
    }
}

TEST(IdeaInverse, EveryWord)
{
    EXPECT_EQ(IdeaInverse(0), 0);
    EXPECT_EQ(IdeaInverse(1), 1);
    for (std::uint32_t x = 2; x < 65536; ++x) {
        const std::uint16_t y = IdeaInverse(std::uint16_t(x));
        ASSERT_GE(y, 2) << x;
        ASSERT_EQ(RefMul(std::uint16_t(x), y), 1) << x;
    }
}

// ---- Tables and key schedule ----

TEST(IdeaDecryptOrder, CheckValuesAndRule)
{
    EXPECT_EQ(IdeaDecryptOrder[0], 48);
    EXPECT_EQ(IdeaDecryptOrder[7], 44);
    EXPECT_EQ(IdeaDecryptOrder[51], 3);
    std::array<std::uint8_t, 52> rule{};
    for (int i = 0; i < 6; ++i)
        rule[i] = std::uint8_t(std::array{48, 49, 50, 51, 46, 47}[i]);
    for (int g = 1; g <= 7; ++g)
        for (int i = 0; i < 6; ++i)
            rule[6 * g + i] = std::uint8_t(std::array{48, 50, 49, 51, 46, 47}[i] - 6 * g);
    for (int i = 0; i < 4; ++i)
        rule[48 + i] = std::uint8_t(i);
    EXPECT_EQ(IdeaDecryptOrder, rule);
}

TEST(IdeaKeySchedule, FixedKey)
{
    Key16 k;
    for (int i = 0; i < 16; ++i)
        k[i] = std::uint8_t(i);
    IdeaKey key;
    IdeaExpandKey(key, Span16(k));
    // 0-7: the key words little-endian; 8-15 after one rotation step, where new
    // t0 joins old t0 and t1 and new t1 joins old t7 and t0.
    const std::array<std::uint16_t, 16> first = {0x0100, 0x0302, 0x0504, 0x0706, 0x0908, 0x0B0A, 0x0D0C, 0x0F0E,
                                                 0x0006, 0x1C02, 0x181E, 0x141A, 0x1016, 0x0C12, 0x080E, 0x040A};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(key.subkeys[i], first[i]) << "subkey " << i;
    EXPECT_EQ(key.subkeys[48], 0xC281);
    EXPECT_EQ(key.subkeys[51], 0x4002);
}

TEST(IdeaKeySchedule, AgreesWithReference)
{
    std::mt19937 rng(25);
    for (int n = 0; n < 2000; ++n) {
        const Key16 k = RandomKey(rng);
        std::array<std::uint16_t, 8> t, r;
        for (int i = 0; i < 8; ++i)
            t[i] = std::uint16_t(rng());
        Key16 asKey;
        for (int i = 0; i < 8; ++i) {
            asKey[2 * i] = std::uint8_t(t[i]);
            asKey[2 * i + 1] = std::uint8_t(t[i] >> 8);
        }
        r = t;
        IdeaRotateKey(r);
        const Subkeys viaKey = RefExpandKey(asKey, false);
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(r[i], viaKey[8 + i]) << "rotation, word " << i;

        EXPECT_EQ(SetKey(k, Direction::Encrypt).subkeys, RefExpandKey(k, false));
        EXPECT_EQ(SetKey(k, Direction::Decrypt).subkeys, RefDecryptSubkeys(RefExpandKey(k, false)));
    }
}

// Only the word order after each rotation (and the byte order) sets this
// schedule apart: a key whose words are all equal reads the same either way.
TEST(IdeaKeySchedule, DiffersFromPublishedOnlyByReversal)
{
    Key16 same;
    same.fill(0x78);
    IdeaKey key;
    IdeaExpandKey(key, Span16(same));
    EXPECT_EQ(key.subkeys, RefExpandKey(same, true));

    std::mt19937 rng(128);
    for (int n = 0; n < 100; ++n) {
        const Key16 k = RandomKey(rng);
        IdeaExpandKey(key, Span16(k));
        const Subkeys published = RefExpandKey(SwapPairs(k), true);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(key.subkeys[i], published[i]);
        int differ = 0;
        for (int i = 8; i < 52; ++i)
            differ += key.subkeys[i] != published[i];
        EXPECT_GT(differ, 0);
    }
}

// ---- Block transform ----

testing::AssertionResult EncryptsAsTheReferenceAndBack(const IdeaKey& enc, const IdeaKey& dec,
                                                       const std::array<std::uint8_t, 8>& plain)
{
    const auto cipher = Crypt(enc, plain);
    if (cipher != RefCryptBlock(enc.subkeys, plain))
        return testing::AssertionFailure() << "encryption of " << test::ToHex(plain.data(), 8) << " differs";
    if (Crypt(dec, cipher) != plain)
        return testing::AssertionFailure() << "decryption does not give " << test::ToHex(plain.data(), 8) << " back";
    return testing::AssertionSuccess();
}

TEST(IdeaCryptBlock, AgreesWithReference)
{
    std::mt19937 rng(4711);
    for (int n = 0; n < 3000; ++n) {
        const Key16 k = RandomKey(rng);
        const IdeaKey enc = SetKey(k, Direction::Encrypt), dec = SetKey(k, Direction::Decrypt);
        for (int j = 0; j < 4; ++j) {
            ASSERT_TRUE(EncryptsAsTheReferenceAndBack(enc, dec, RandomBlock(rng)));
            const auto other = RandomBlock(rng);
            ASSERT_EQ(Crypt(dec, other), RefCryptBlock(dec.subkeys, other));
        }
    }
}

TEST(IdeaCryptBlock, RoundTripWithDegenerateKeys)
{
    std::vector<Key16> keys(3);
    keys[0].fill(0);
    keys[1].fill(0xFF);
    keys[2].fill(0);
    keys[2][2] = 1;
    std::mt19937 rng(3);
    for (const Key16& k : keys) {
        const IdeaKey enc = SetKey(k, Direction::Encrypt), dec = SetKey(k, Direction::Decrypt);
        for (int j = 0; j < 200; ++j)
            EXPECT_TRUE(EncryptsAsTheReferenceAndBack(enc, dec, RandomBlock(rng)));
    }
}

#if ZARVELO_ORACLES
// The same 52 subkeys give what published IDEA gives, once the words are
// taken big-endian; the published key schedule is computed by the reference
// above and checked through the results.
TEST(IdeaCryptBlock, RoundsAgreeWithPublishedIdea)
{
    auto botan = Botan::BlockCipher::create_or_throw("IDEA");
    std::mt19937 rng(1991);
    for (int n = 0; n < 500; ++n) {
        const Key16 published = n == 0 ? Key16{} : RandomKey(rng);
        botan->set_key(published.data(), published.size());
        IdeaKey enc{RefExpandKey(published, true)};
        IdeaKey dec = enc;
        IdeaInvertKey(dec);
        for (int j = 0; j < 4; ++j) {
            const auto plain = RandomBlock(rng);
            std::array<std::uint8_t, 8> expected, back;
            botan->encrypt_n(plain.data(), expected.data(), 1);
            ASSERT_EQ(SwapPairs(Crypt(enc, SwapPairs(plain))), expected);
            ASSERT_EQ(SwapPairs(Crypt(dec, SwapPairs(expected))), plain);
            botan->decrypt_n(plain.data(), back.data(), 1);
            ASSERT_EQ(SwapPairs(Crypt(dec, SwapPairs(plain))), back);
        }
        if (n == 0)
            continue;  // all key words equal: both schedules coincide
        // With this schedule on the same key words the results differ.
        const IdeaKey own = SetKey(SwapPairs(published), Direction::Encrypt);
        const auto plain = RandomBlock(rng);
        std::array<std::uint8_t, 8> theirs;
        botan->encrypt_n(plain.data(), theirs.data(), 1);
        EXPECT_NE(SwapPairs(Crypt(own, SwapPairs(plain))), theirs);
    }
}

#endif  // ZARVELO_ORACLES

// [Published] vectors are in the published byte order: big-endian words.
TEST(IdeaVectors, File)
{
    using test::Fixed;
    const auto published = [](bool invert) {
        return [invert](const Bytes& key, const Bytes& in) {
            IdeaKey k{RefExpandKey(Fixed<16>(key), true)};
            if (invert)
                IdeaInvertKey(k);
            const auto out = SwapPairs(Crypt(k, SwapPairs(Fixed<8>(in))));
            return Bytes(out.begin(), out.end());
        };
    };
    test::VecCipher idea = test::DirectedBlockCipher<16>("idea.vec", SetKey, IdeaCryptBlock, IdeaCryptBlock);
    idea.reference = [](const Bytes& key, const Bytes& in) {
        const auto out = RefCryptBlock(RefExpandKey(Fixed<16>(key), false), Fixed<8>(in));
        return Bytes(out.begin(), out.end());
    };
    idea.publishedEncrypt = published(false);
    idea.publishedDecrypt = published(true);
    test::CheckVecFile(idea);
}

}  // namespace
}  // namespace zarvelo
