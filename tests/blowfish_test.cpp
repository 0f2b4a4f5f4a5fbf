#include "ciphers/blowfish/blowfish.h"

#include <gtest/gtest.h>

// BF_set_key is the one way to see OpenSSL's keyed tables; it is deprecated, not gone.
#if ZARVELO_ORACLES
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#if ZARVELO_ORACLES
#include "tests/support/openssl_providers.h"
#endif
#include "tests/test_support.h"
#include "tests/vec_file.h"

namespace zarvelo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The cipher as written down: the bytes of F's input picked out one by one, a loop
// of sixteen rounds with the exchange, and the key stream packed into words byte by byte.

struct RefTables {
    std::array<std::uint32_t, 18> p;
    std::array<std::array<std::uint32_t, 256>, 4> s;
};

std::uint32_t RefF(const RefTables& t, std::uint32_t x)
{
    const std::uint32_t a = (x >> 24) & 0xFF;
    const std::uint32_t b = (x >> 16) & 0xFF;
    const std::uint32_t c = (x >> 8) & 0xFF;
    const std::uint32_t d = x & 0xFF;
    return ((t.s[0][a] + t.s[1][b]) ^ t.s[2][c]) + t.s[3][d];
}

void RefEncrypt(const RefTables& t, std::uint32_t& xl, std::uint32_t& xr)
{
    for (int i = 0; i < 16; ++i) {
        xl ^= t.p[i];
        xr ^= RefF(t, xl);
        std::swap(xl, xr);
    }
    std::swap(xl, xr);
    xr ^= t.p[16];
    xl ^= t.p[17];
}

// Decryption is encryption with the P-array reversed.
void RefDecrypt(const RefTables& t, std::uint32_t& xl, std::uint32_t& xr)
{
    RefTables reversed = t;
    std::reverse(reversed.p.begin(), reversed.p.end());
    RefEncrypt(reversed, xl, xr);
}

// Stream bytes 0 to 71 of the cycled key, as the published cipher packs them.
Bytes KeyStream(const Bytes& key)
{
    Bytes stream(72);
    for (std::size_t k = 0; k < stream.size(); ++k) stream[k] = key[k % key.size()];
    return stream;
}

// The same stream after sign extension, group by group: a byte of 0x80 or more turns
// every byte more significant than itself within its four into 0xFF.
Bytes WidenedKeyStream(const Bytes& key)
{
    Bytes stream = KeyStream(key);
    for (std::size_t group = 0; group < stream.size(); group += 4) {
        for (std::size_t k = 1; k < 4; ++k) {
            if (stream[group + k] < 0x80) continue;
            for (std::size_t m = 0; m < k; ++m) stream[group + m] = 0xFF;
        }
    }
    return stream;
}

enum class Widening { Sign, Zero };

RefTables RefSetKey(const Bytes& key, Widening widening)
{
    const Bytes stream = widening == Widening::Sign ? WidenedKeyStream(key) : KeyStream(key);
    RefTables t;
    for (int box = 0; box < 4; ++box)
        for (int e = 0; e < 256; ++e) t.s[box][e] = BlowfishInitialS[256 * box + e];
    for (int i = 0; i < 18; ++i) {
        const std::uint32_t w = std::uint32_t(stream[4 * i]) << 24 | std::uint32_t(stream[4 * i + 1]) << 16 |
                                std::uint32_t(stream[4 * i + 2]) << 8 | std::uint32_t(stream[4 * i + 3]);
        t.p[i] = BlowfishInitialP[i] ^ w;
    }
    std::uint32_t xl = 0;
    std::uint32_t xr = 0;
    for (int i = 0; i < 18; i += 2) {
        RefEncrypt(t, xl, xr);
        t.p[i] = xl;
        t.p[i + 1] = xr;
    }
    for (auto& box : t.s) {
        for (int e = 0; e < 256; e += 2) {
            RefEncrypt(t, xl, xr);
            box[e] = xl;
            box[e + 1] = xr;
        }
    }
    return t;
}

// Tables as one list of words, P then S0 to S3, so that any two key setups compare.

using Words = std::vector<std::uint32_t>;

Words TablesOf(const BlowfishKey& k)
{
    Words w(k.p.begin(), k.p.end());
    w.insert(w.end(), k.s.begin(), k.s.end());
    return w;
}

Words TablesOf(const RefTables& t)
{
    Words w(t.p.begin(), t.p.end());
    for (const auto& box : t.s) w.insert(w.end(), box.begin(), box.end());
    return w;
}

#if ZARVELO_ORACLES
Words OpenSslTables(const Bytes& key)
{
    BF_KEY bf;
    BF_set_key(&bf, int(key.size()), key.data());
    Words w(std::begin(bf.P), std::end(bf.P));
    w.insert(w.end(), std::begin(bf.S), std::end(bf.S));
    return w;
}

#endif  // ZARVELO_ORACLES

BlowfishKey KeyOf(const Bytes& key)
{
    BlowfishKey k;
    BlowfishSetKey(k, key);
    return k;
}

Bytes RandomBytes(std::mt19937& rng, std::size_t n, std::uint8_t below = 0)
{
    Bytes b(n);
    for (auto& x : b) x = below ? std::uint8_t(rng() % below) : std::uint8_t(rng());
    return b;
}

TEST(Blowfish, InitialTablesHoldTheirCheckValues)
{
    test::ExpectEntries("BlowfishInitialP", BlowfishInitialP, {{0, 0x243F6A88}, {17, 0x8979FB1B}});
    test::ExpectEntries("BlowfishInitialS", BlowfishInitialS,
                        {{0, 0xD1310BA6}, {256, 0x4B7A70E9}, {1023, 0x3AC372E6}});
}

// The published vectors whose keys sign extension changes stand under [Published]: the
// zero-extending reference is the published cipher.
TEST(Blowfish, Vectors)
{
    const auto ours = [](auto crypt) {
        return test::BlockTransform(KeyOf, [crypt](const BlowfishKey& k, Block64& b) { crypt(k, b.w[0], b.w[1]); });
    };
    const auto reference = [](Widening widening, auto crypt) {
        return test::BlockTransform([widening](const Bytes& key) { return RefSetKey(key, widening); },
                                    [crypt](const RefTables& t, Block64& b) { crypt(t, b.w[0], b.w[1]); });
    };
    test::CheckVecFile({.file = "blowfish.vec",
                        .blockSize = 8,
                        .encrypt = ours(BlowfishEncryptBlock),
                        .decrypt = ours(BlowfishDecryptBlock),
                        .reference = reference(Widening::Sign, RefEncrypt),
                        .publishedEncrypt = reference(Widening::Zero, RefEncrypt),
                        .publishedDecrypt = reference(Widening::Zero, RefDecrypt)});
}

// Where the published cipher and this one part, the sign-extending reference still holds.
TEST(Blowfish, PublishedKeysGiveTheSignExtendedTables)
{
    for (const auto& v : test::ReadVecFile("blowfish.vec")) {
        if (v.section != test::VecSection::Published) continue;
        SCOPED_TRACE(v.Where());
        EXPECT_EQ(TablesOf(KeyOf(v.key)), TablesOf(RefSetKey(v.key, Widening::Sign)));
    }
}

// One key struct serves every key in turn, so a setup that left anything of the key
// before it behind would show here.
TEST(Blowfish, MatchesReferenceOnRandomKeysAndBlocks)
{
    std::mt19937 rng(20240521);
    BlowfishKey k;
    for (int n = 0; n < 300; ++n) {
        const std::size_t length = 1 + rng() % 80;
        const Bytes key = RandomBytes(rng, length, n % 2 ? 0x80 : 0);
        SCOPED_TRACE("key " + test::ToHex(key));
        BlowfishSetKey(k, key);
        const RefTables t = RefSetKey(key, Widening::Sign);
        ASSERT_EQ(TablesOf(k), TablesOf(t));

        for (int i = 0; i < 10; ++i) {
            const std::uint32_t l = rng();
            const std::uint32_t r = rng();
            std::uint32_t fl = l, fr = r, rl = l, rr = r;
            BlowfishEncryptBlock(k, fl, fr);
            RefEncrypt(t, rl, rr);
            EXPECT_EQ(fl, rl);
            EXPECT_EQ(fr, rr);
            BlowfishDecryptBlock(k, fl, fr);
            EXPECT_EQ(fl, l);
            EXPECT_EQ(fr, r);

            fl = rl = l;
            fr = rr = r;
            BlowfishDecryptBlock(k, fl, fr);
            RefDecrypt(t, rl, rr);
            EXPECT_EQ(fl, rl);
            EXPECT_EQ(fr, rr);
        }
    }
}

#if ZARVELO_ORACLES
// Published vectors read each half big-endian; our files hold each half little-endian.
Bytes SwapHalves(Bytes b)
{
    std::reverse(b.begin(), b.begin() + 4);
    std::reverse(b.begin() + 4, b.end());
    return b;
}

class BlowfishOpenSsl : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::LoadOpenSslLegacy()) << "OpenSSL's legacy provider is missing"; }

    // One block through OpenSSL's bf-ecb, in published byte order.
    static Bytes EcbEncrypt(const Bytes& key, const Bytes& in)
    {
        Bytes out(8 + 8);
        EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "BF-ECB", nullptr);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0;
        const bool ok = cipher && ctx && EVP_EncryptInit_ex2(ctx, cipher, nullptr, nullptr, nullptr) == 1 &&
                        EVP_CIPHER_CTX_set_key_length(ctx, int(key.size())) == 1 &&
                        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                        EVP_EncryptInit_ex2(ctx, nullptr, key.data(), nullptr, nullptr) == 1 &&
                        EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), int(in.size())) == 1 && n == 8;
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
        if (!ok) {
            ADD_FAILURE() << "OpenSSL bf-ecb failed";
            return {};
        }
        out.resize(8);
        return out;
    }
};

TEST_F(BlowfishOpenSsl, KeysBelow0x80EncryptAsThePublishedCipher)
{
    std::mt19937 rng(99);
    for (int n = 0; n < 200; ++n) {
        const Bytes key = RandomBytes(rng, 1 + rng() % 72, 0x80);
        SCOPED_TRACE("key " + test::ToHex(key));
        const BlowfishKey k = KeyOf(key);
        for (int i = 0; i < 4; ++i) {
            const Bytes in = RandomBytes(rng, 8);
            Block64 b = LoadBlock(in.data());
            BlowfishEncryptBlock(k, b.w[0], b.w[1]);
            Bytes ours(8);
            StoreBlock(ours.data(), b);
            EXPECT_EQ(test::ToHex(ours), test::ToHex(SwapHalves(EcbEncrypt(key, SwapHalves(in)))));
        }
    }
}

// OpenSSL keyed with the sign-extended stream has exactly our tables; keyed with the key
// itself it has the same tables only where sign extension changes no byte.
TEST_F(BlowfishOpenSsl, KeyBytesOf0x80AndMoreAreSignExtended)
{
    std::mt19937 rng(5);
    int differing = 0;
    for (int n = 0; n < 200; ++n) {
        const Bytes key = RandomBytes(rng, 1 + rng() % 72);
        SCOPED_TRACE("key " + test::ToHex(key));
        const Words ours = TablesOf(KeyOf(key));
        EXPECT_EQ(ours, OpenSslTables(WidenedKeyStream(key)));
        const bool unchanged = WidenedKeyStream(key) == KeyStream(key);
        EXPECT_EQ(ours == OpenSslTables(key), unchanged);
        differing += !unchanged;
    }
    EXPECT_GT(differing, 150) << "too few random keys exercise the sign extension";
}

// A one-byte key puts the same word into all 18 P entries: the byte four times below
// 0x80, else 0xFF in the top three bytes and the byte itself in the lowest.
TEST_F(BlowfishOpenSsl, OneByteKeys)
{
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE("byte " + std::to_string(b));
        const auto x = std::uint8_t(b);
        const Bytes word = x < 0x80 ? Bytes{x, x, x, x} : Bytes{0xFF, 0xFF, 0xFF, x};
        EXPECT_EQ(TablesOf(KeyOf({x})), OpenSslTables(word));
    }
}

#endif  // ZARVELO_ORACLES

TEST(Blowfish, KeyBytesFromThe73rdOnHaveNoEffect)
{
    std::mt19937 rng(73);
    const Bytes key72 = RandomBytes(rng, 72);
    const Words tables = TablesOf(KeyOf(key72));

    for (std::size_t extra : {1u, 2u, 5u, 100u}) {
        Bytes longer = key72;
        const Bytes tail = RandomBytes(rng, extra);
        longer.insert(longer.end(), tail.begin(), tail.end());
        EXPECT_EQ(TablesOf(KeyOf(longer)), tables) << "length " << longer.size();
    }

    Bytes last = key72;
    last[71] ^= 0x01;
    EXPECT_NE(TablesOf(KeyOf(last)), tables) << "the 72nd byte must take part";
}

}  // namespace
}  // namespace zarvelo
