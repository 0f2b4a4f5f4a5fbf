#include <gtest/gtest.h>

#include <random>

#include "ciphers/rc4/rc4.h"
#include "ciphers/rc4/rc4.h"
#include "core/container/rc4_file.h"
#include "tests/cpu_levels.h"
#if ZARVELO_ORACLES
#include "tests/support/openssl_providers.h"
#endif
#include "tests/test_support.h"
#include "tests/vec_file.h"

namespace zarvelo {
namespace {

using test::Bytes;

using CryptFunction = void (*)(Rc4State&, const std::uint8_t*, std::uint8_t*, std::size_t);

Bytes Keystream(const Bytes& key, std::size_t size, CryptFunction crypt = Rc4Crypt)
{
    Rc4State s;
    Rc4SetKey(s, key);
    Bytes out(size, 0);
    crypt(s, out.data(), out.data(), size);
    return out;
}

// Rc4Crypt is an assembly loop on x86-64 and the C++ loop at the portable
// level; each level's loop is held to the published vectors and to OpenSSL.
class Rc4Loop : public test::AtEveryCpuLevel {
protected:
    CryptFunction Crypt() const { return Rc4PathFor(level()).crypt; }
};

ZARVELO_AT_EVERY_CPU_LEVEL(Rc4Loop);

TEST_P(Rc4Loop, PublishedVectors)
{
    const test::VecTransform crypt = [loop = Crypt()](const Bytes& key, const Bytes& in) {
        Rc4State s;
        Rc4SetKey(s, key);
        Bytes out = in;
        loop(s, out.data(), out.data(), out.size());
        return out;
    };
    test::CheckVecFile({.file = "rc4.vec", .encrypt = crypt, .decrypt = crypt});
}

#if ZARVELO_ORACLES
TEST_P(Rc4Loop, AgreesWithOpenSsl)
{
    ASSERT_TRUE(test::LoadOpenSslLegacy()) << "OpenSSL's legacy provider is missing";
    std::mt19937 rng(6229);
    for (std::size_t keyLen : {1, 5, 16, 31, 255, 256, 300}) {
        Bytes key(keyLen);
        for (auto& b : key) b = std::uint8_t(rng());
        // Long enough for the assembly loop's groups of 64 bytes to pass i = 255 many times.
        const Bytes plain = test::PatternBytes(70001, std::uint32_t(keyLen));

        EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
        ASSERT_TRUE(rc4);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        ASSERT_EQ(EVP_EncryptInit_ex2(ctx, rc4, nullptr, nullptr, nullptr), 1);
        // OpenSSL schedules at most 256 key bytes, like the published cipher.
        const int useLen = int(std::min<std::size_t>(keyLen, 256));
        ASSERT_EQ(EVP_CIPHER_CTX_set_key_length(ctx, useLen), 1);
        ASSERT_EQ(EVP_EncryptInit_ex2(ctx, nullptr, key.data(), nullptr, nullptr), 1);
        Bytes theirs(plain.size());
        int n = 0;
        ASSERT_EQ(EVP_EncryptUpdate(ctx, theirs.data(), &n, plain.data(), int(plain.size())), 1);
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(rc4);

        Rc4State s;
        Rc4SetKey(s, key);
        Bytes ours = plain;
        Crypt()(s, ours.data(), ours.data(), ours.size());
        EXPECT_EQ(ours, theirs) << keyLen;
    }
}

#endif  // ZARVELO_ORACLES

// The keystream is gathered eight bytes at a time, and the assembly loop
// works in groups of 64 that start where i is a multiple of 64; calls of any
// length must continue the stream where the last one stopped.
TEST_P(Rc4Loop, ChunkedCallsContinueTheKeystream)
{
    const Bytes key = {'c', 'h', 'u', 'n', 'k'};
    const Bytes whole = Keystream(key, 5000, Crypt());
    for (std::size_t step : {1, 3, 7, 8, 9, 13, 63, 64, 65, 127, 1000}) {
        Rc4State s;
        Rc4SetKey(s, key);
        Bytes parts(whole.size(), 0);
        for (std::size_t at = 0; at < parts.size(); at += step) {
            const std::size_t n = std::min(step, parts.size() - at);
            Crypt()(s, parts.data() + at, parts.data() + at, n);
        }
        EXPECT_EQ(parts, whole) << step;
    }
}

// Separate buffers and random call lengths: output and the whole state
// (permutation, i, j) must match the C++ loop after every call.
TEST_P(Rc4Loop, MatchesThePortableLoopCallByCall)
{
    if (Crypt() == &Rc4CryptPortable) GTEST_SKIP() << "this level runs the portable loop itself";
    std::mt19937 rng(1987);
    Bytes key(16);
    for (auto& b : key) b = std::uint8_t(rng());
    Rc4State ours, reference;
    Rc4SetKey(ours, key);
    Rc4SetKey(reference, key);
    const Bytes plain = test::PatternBytes(200000, 3);
    Bytes a(plain.size() + 1), b(plain.size() + 1);
    for (std::size_t at = 0; at < plain.size();) {
        const std::size_t n = std::min<std::size_t>(rng() % 3 == 0 ? rng() % 5000 : rng() % 200, plain.size() - at);
        // Output one byte past the input's offset, so that in and out differ in alignment.
        Crypt()(ours, plain.data() + at, a.data() + at + 1, n);
        Rc4CryptPortable(reference, plain.data() + at, b.data() + at + 1, n);
        ASSERT_TRUE(ours.s == reference.s && ours.i == reference.i && ours.j == reference.j) << at;
        at += n;
    }
    EXPECT_EQ(a, b);
}

TEST(Rc4, RepeatedKeyTextsAndCommon256BytePrefixesGiveTheSameStream)
{
    EXPECT_EQ(Keystream({'a', 'b', 'c'}, 64), Keystream({'a', 'b', 'c', 'a', 'b', 'c'}, 64));
    Bytes longKey = test::PatternBytes(256), longer = longKey;
    longer.push_back(7);
    EXPECT_EQ(Keystream(longKey, 64), Keystream(longer, 64));
    EXPECT_NE(Keystream({'a', 'b'}, 64), Keystream({'a', 'b', 'c'}, 64));
}

TEST(Rc4, FileTransformIsItsOwnInverseAndKeepsTheLength)
{
    test::TempDir dir;
    for (std::size_t n : {0, 1, 4096, 300000}) {
        const Bytes plain = test::PatternBytes(n);
        test::WriteFile(dir / "plain", plain);
        for (const auto& [from, to] : {std::pair{"plain", "box"}, std::pair{"box", "back"}}) {
            Rc4State s;
            Rc4SetKey(s, Bytes{'K', 'e', 'y'});
            ASSERT_EQ(Rc4CryptFile(s, FileRef::Path(dir / from), FileRef::Path(dir / to)), TransformResult::Done);
        }
        EXPECT_EQ(test::ReadFile(dir / "box").size(), n);
        EXPECT_EQ(test::ReadFile(dir / "back"), plain);
        if (n > 0) {
            Bytes expect = plain;
            const Bytes ks = Keystream(Bytes{'K', 'e', 'y'}, n);
            for (std::size_t i = 0; i < n; ++i) expect[i] ^= ks[i];
            EXPECT_EQ(test::ReadFile(dir / "box"), expect);
        }
    }
}

}  // namespace
}  // namespace zarvelo
