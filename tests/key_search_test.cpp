// Every key-search form of every cipher, at every CPU level this processor
// has, against the plain form (a loop over the key setup and the block
// transform, themselves held to the published ciphers in their own suites).

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ciphers/blowfish/blowfish.h"
#include "ciphers/des/des.h"
#include "ciphers/gost/gost.h"
#include "ciphers/idea/idea.h"
#include "ciphers/loki91/loki91.h"
#include "ciphers/rc4/rc4.h"
#include "tests/cpu_levels.h"

namespace zarvelo {
namespace {

// One cipher's key-search forms seen through random key material: the output
// of the level's form and of the plain one for n keys and m blocks, as bytes.
struct SearchCase {
    std::string cipher;
    // Blowfish's key schedule costs as much as 521 blocks: fewer keys do.
    std::size_t maxKeys = 1 << 20;
    std::function<std::string(CpuLevel)> pathName;
    std::function<std::vector<std::uint8_t>(CpuLevel, std::mt19937&, std::size_t n, std::size_t m, bool plain)> run;
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.cipher; }

// Random key material for n keys: fixed-size arrays, or key texts of 1 to
// 80 bytes (Blowfish reads 72, RC4 up to 256).
template <class Key>
std::vector<Key> RandomKeys(std::mt19937& rng, std::size_t n, std::vector<std::vector<std::uint8_t>>& texts)
{
    std::vector<Key> keys(n);
    if constexpr (std::is_same_v<Key, KeyText>) {
        texts.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            texts[i].resize(1 + rng() % 80);
            for (auto& b : texts[i]) b = std::uint8_t(rng());
            keys[i] = texts[i];
        }
    } else {
        for (auto& k : keys)
            for (auto& b : k) b = std::uint8_t(rng());
        // Keys whose words are 0 (IDEA's 65536), 1 and all ones: the
        // values that multiply and invert as special cases.
        for (std::size_t i = 5; i < n; i += 16) keys[i].fill(0);
        for (std::size_t i = 6; i < n; i += 16)
            for (std::size_t b = 0; b < keys[i].size(); ++b) keys[i][b] = b % 2 == 0;
        for (std::size_t i = 7; i < n; i += 16) keys[i].fill(0xFF);
    }
    return keys;
}

template <class Key>
SearchCase BlockCase(std::string cipher, KeySearchPath<Key> (*pathFor)(CpuLevel), KeySearchPath<Key> plain)
{
    SearchCase c;
    c.cipher = std::move(cipher);
    c.pathName = [pathFor](CpuLevel level) { return std::string(pathFor(level).name); };
    c.run = [pathFor, plain](CpuLevel level, std::mt19937& rng, std::size_t n, std::size_t m, bool usePlain) {
        std::vector<std::vector<std::uint8_t>> texts;
        std::mt19937 copy = rng;
        const std::vector<Key> keys = RandomKeys<Key>(copy, n, texts);
        std::vector<Block64> blocks(m);
        for (auto& b : blocks) b = {{std::uint32_t(copy()), std::uint32_t(copy())}};
        // Guard words around the output: nothing is written outside it.
        std::vector<Block64> out(n * m + 2, Block64{{0xA5A5A5A5, 0x5A5A5A5A}});
        const auto path = usePlain ? plain : pathFor(level);
        path.decrypt(keys.data(), n, blocks.data(), m, out.data() + 1);
        std::vector<std::uint8_t> bytes(8 * out.size());
        for (std::size_t i = 0; i < out.size(); ++i) StoreBlock(bytes.data() + 8 * i, out[i]);
        return bytes;
    };
    return c;
}

// A cipher's test of plaintext bits against its plain form. The block count
// m picks the masks: random ones of one to forty bits (loose bits some of
// the strict ones where m is odd), or, where m is a multiple of three, the
// old program's length bits, which IDEA meets half-way when no loose bits
// are asked. The chain is made from one key's plaintext, so that this key
// passes; with m = 6 its bit 15 is turned, so that it passes every bit
// but that one, which the half-way test leaves to the confirmation. With
// no loose mask DES leaves out the sixteenth round where no key in a group
// passes.
template <class Key, class Path>
SearchCase TestCase(std::string cipher, Path (*pathFor)(CpuLevel), Path plain, KeySearchPath<Key> decryptPlain)
{
    SearchCase c;
    c.cipher = std::move(cipher);
    c.pathName = [pathFor](CpuLevel level) { return std::string(pathFor(level).name); };
    c.run = [pathFor, plain, decryptPlain](CpuLevel level, std::mt19937& rng, std::size_t n, std::size_t m,
                                           bool usePlain) {
        std::mt19937 copy = rng;
        std::vector<std::vector<std::uint8_t>> unused;
        const std::vector<Key> keys = RandomKeys<Key>(copy, n, unused);
        auto randomMask = [&](int bits) {
            Block64 mask{};
            for (int i = 0; i < bits; ++i) {
                const unsigned at = copy() % 64;
                mask.w[at / 32] |= 1u << (at % 32);
            }
            return mask;
        };
        const Block64 block{{std::uint32_t(copy()), std::uint32_t(copy())}};
        Block64 strict = randomMask(1 + int(m) * 6);
        Block64 loose{};
        if (m % 2) loose = {{strict.w[0] & std::uint32_t(copy()), strict.w[1] & std::uint32_t(copy())}};
        if (m % 3 == 0) {
            strict = {{0xFFFF8000u, 0xFFFF8008u}};
            loose = {{0, m % 2 ? 8u : 0u}};
        }
        Block64 chain{{std::uint32_t(copy()), std::uint32_t(copy())}};
        if (n > 0) {
            Block64 plainText;
            decryptPlain.decrypt(&keys[copy() % n], 1, &block, 1, &plainText);
            chain = {{plainText.w[0] ^ (chain.w[0] & ~strict.w[0]), plainText.w[1] ^ (chain.w[1] & ~strict.w[1])}};
            if (m == 6) chain.w[0] ^= 0x8000;
        }
        std::vector<std::uint8_t> out(n + 2, 0xEE);
        (usePlain ? plain : pathFor(level)).test(keys.data(), n, block, chain, strict, loose, out.data() + 1);
        return out;
    };
    return c;
}

// RC4's keystream under many keys: m picks its length, from none to more
// than a table's 256 bytes.
SearchCase Rc4Case()
{
    SearchCase c;
    c.cipher = "rc4";
    c.pathName = [](CpuLevel level) { return std::string(Rc4SearchPathFor(level).name); };
    c.run = [](CpuLevel level, std::mt19937& rng, std::size_t n, std::size_t m, bool usePlain) {
        std::mt19937 copy = rng;
        std::vector<std::vector<std::uint8_t>> texts;
        const std::vector<KeyText> keys = RandomKeys<KeyText>(copy, n, texts);
        const std::size_t bytes = m * 8 + (m > 6 ? 200 : 0);
        std::vector<std::uint8_t> out(n * bytes + 2, 0xEE);
        (usePlain ? kRc4SearchPlain : Rc4SearchPathFor(level)).keystream(keys.data(), n, bytes, out.data() + 1);
        return out;
    };
    return c;
}

std::vector<SearchCase> Cases()
{
    return {
        BlockCase<DesKeyBytes>("des", DesSearchPathFor, kDesSearchPlain),
        TestCase<DesKeyBytes>("des_test", DesTestPathFor, kDesTestPlain, kDesSearchPlain),
        BlockCase<GostKeyBytes>("gost", GostSearchPathFor, kGostSearchPlain),
        BlockCase<IdeaKeyBytes>("idea", IdeaSearchPathFor, kIdeaSearchPlain),
        TestCase<IdeaKeyBytes>("idea_test", IdeaTestPathFor, kIdeaTestPlain, kIdeaSearchPlain),
        BlockCase<LokiKeyBytes>("loki91", LokiSearchPathFor, kLokiSearchPlain),
        [] {
            SearchCase c = BlockCase<KeyText>("blowfish", BlowfishSearchPathFor, kBlowfishSearchPlain);
            c.maxKeys = 70;
            return c;
        }(),
        Rc4Case(),
    };
}

class KeySearchPath : public test::CaseAtEveryCpuLevel<SearchCase> {};

// Key counts around every group the forms use (4 to 512 keys) and block
// counts from none to more than a form takes at once.
TEST_P(KeySearchPath, EqualsThePlainForm)
{
    std::mt19937 rng(28 + static_cast<unsigned>(level()));
    const std::size_t counts[] = {0,  1,  2,  3,  5,   7,   8,   9,   15,  16,  17,  31,
                                  33, 63, 64, 65, 100, 255, 256, 257, 511, 512, 513, 700};
    const std::size_t blocks[] = {0, 1, 2, 3, 6, 17};
    for (const std::size_t n : counts) {
        if (n > cipher().maxKeys) continue;
        for (const std::size_t m : blocks) {
            if (n * m > 4000 && m > 3) continue;
            const auto seed = rng();
            std::mt19937 a(seed), b(seed);
            ASSERT_EQ(cipher().run(level(), a, n, m, false), cipher().run(level(), b, n, m, true))
                << n << " keys, " << m << " blocks";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cpu, KeySearchPath,
                         testing::Combine(testing::ValuesIn(Cases()), testing::ValuesIn(kCpuLevels)),
                         [](const testing::TestParamInfo<std::tuple<SearchCase, CpuLevel>>& info) {
                             return std::get<0>(info.param).cipher + "_" +
                                    std::string(CpuLevelName(std::get<1>(info.param)));
                         });

}  // namespace
}  // namespace zarvelo
