// Every batch path of every cipher, at every CPU level this processor has,
// against the single-block transform (itself held to the published ciphers
// and the bit-by-bit reference in the ciphers' own suites) and against the
// golden containers.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ciphers/blowfish/blowfish.h"
#include "ciphers/blowfish/blowfish.h"
#include "ciphers/des/des.h"
#include "ciphers/des/des.h"
#include "ciphers/gost/gost.h"
#include "ciphers/gost/gost.h"
#include "ciphers/idea/idea.h"
#include "ciphers/idea/idea.h"
#include "ciphers/loki91/loki91.h"
#include "ciphers/loki91/loki91.h"
#include "ciphers/rc4/rc4.h"
#include "ciphers/rc4/rc4.h"
#include "core/key/fold_key.h"
#include "tests/cpu_levels.h"
#include "tests/golden_manifest.h"
#include "tests/test_support.h"

namespace zarvelo {
namespace {

using test::Bytes;

// A key schedule with what runs on it: the batch path of a level and the
// single-block transform.
struct Keyed {
    std::function<void(CpuLevel, Block64*, std::size_t)> batch;
    std::function<void(Block64*, std::size_t)> single;
};

// Blocks at an edge of a cipher's arithmetic, with the schedule they meet.
struct EdgeCase {
    std::string what;
    Keyed keyed;
    std::vector<Block64> blocks;
};

// One block cipher, a row of the table; the columns are the schedules and
// blocks its batch paths are held to the single-block transform with.
struct CipherCase {
    std::string algorithm;   // as in the golden manifest
    bool encryptsInBatches;  // Blowfish batches decryption only
    std::function<std::string(CpuLevel)> pathName;
    // The schedule of a key text for a direction, as a run makes it.
    std::function<Keyed(std::string_view keyText, Direction)> fromText;
    // A schedule no key text makes: every subkey drawn on its own. Text keys
    // repeat subkeys (LOKI91 takes each key half for two rounds in a row,
    // GOST each key word three times), which hides a path that takes a
    // round's subkey from another round.
    std::function<Keyed(std::mt19937&)> anySchedule;
    // Cases at the edges of the arithmetic; none for most ciphers.
    std::function<std::vector<EdgeCase>(std::mt19937&)> edges;
};

void PrintTo(const CipherCase& c, std::ostream* os) { *os << c.algorithm; }

template <std::size_t N>
std::array<std::uint8_t, N> Folded(std::string_view keyText)
{
    std::array<std::uint8_t, N> key;
    FoldKey(key, keyText);
    return key;
}

// The key text folded to the cipher's key size, then its key setup for the direction.
template <class Key, std::size_t N, auto SetKey>
Key FoldedKey(std::string_view keyText, Direction direction)
{
    Key key;
    SetKey(key, Folded<N>(keyText), direction);
    return key;
}

// A schedule of random subkeys, each kept to `mask`.
template <class Key, class Word, std::size_t N>
Key RandomSchedule(std::mt19937& rng, std::array<Word, N> Key::*subkeys, Word mask = Word(~Word{}))
{
    Key key;
    for (Word& w : key.*subkeys) w = Word(rng() & mask);
    return key;
}

template <class Key, class PathFor, class Single>
Keyed KeyedBy(const Key& key, PathFor pathFor, Single single)
{
    auto k = std::make_shared<const Key>(key);
    return {[k, pathFor](CpuLevel level, Block64* blocks, std::size_t n) { pathFor(level).crypt(*k, blocks, n); },
            [k, single](Block64* blocks, std::size_t n) {
                for (std::size_t i = 0; i < n; ++i) single(*k, blocks[i]);
            }};
}

template <class Key, class SetKey, class AnySchedule, class PathFor, class Single>
CipherCase Make(std::string algorithm, bool encryptsInBatches, SetKey setKey, AnySchedule anySchedule,
                PathFor pathFor, Single single)
{
    CipherCase c;
    c.algorithm = std::move(algorithm);
    c.encryptsInBatches = encryptsInBatches;
    c.pathName = [pathFor](CpuLevel level) { return std::string(pathFor(level).name); };
    c.fromText = [=](std::string_view text, Direction d) { return KeyedBy<Key>(setKey(text, d), pathFor, single); };
    c.anySchedule = [=](std::mt19937& rng) { return KeyedBy<Key>(anySchedule(rng), pathFor, single); };
    c.edges = [](std::mt19937&) { return std::vector<EdgeCase>{}; };
    return c;
}

// A 16-bit word of 0, which stands for 65536, one time in `oneIn`.
std::uint16_t WordOrZero(std::mt19937& rng, unsigned oneIn) { return rng() % oneIn == 0 ? 0 : std::uint16_t(rng()); }

// IDEA's multiplications modulo 65537: every word value as X1 and X4 in the
// first round, against the subkeys 0 (65536), 1, 65535 and another; and
// every count up to 40 with zero words in keys and blocks, so that products
// with 65536 are hit.
std::vector<EdgeCase> IdeaEdges(std::mt19937& rng)
{
    auto keyed = [](const std::array<std::uint8_t, 16>& bytes, Direction d) {
        IdeaKey key;
        IdeaSetKey(key, bytes, d);
        return KeyedBy(key, IdeaPathFor, IdeaCryptBlock);
    };
    auto randomKey = [&rng](unsigned zeroOneIn) {
        std::array<std::uint8_t, 16> k;
        for (std::size_t w = 0; w < 8; ++w) {
            const std::uint16_t word = WordOrZero(rng, zeroOneIn);
            k[2 * w] = std::uint8_t(word);
            k[2 * w + 1] = std::uint8_t(word >> 8);
        }
        return k;
    };
    std::vector<EdgeCase> cases;
    for (std::uint16_t z : {0, 1, 65535, 40503}) {
        std::array<std::uint8_t, 16> k = randomKey(1u << 31);
        k[0] = k[6] = std::uint8_t(z);
        k[1] = k[7] = std::uint8_t(z >> 8);
        std::vector<Block64> blocks(65536 + 5);
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const auto x1 = std::uint32_t(i & 0xFFFF), x4 = std::uint32_t((i * 40503) & 0xFFFF);
            const auto x2 = std::uint32_t(rng() & 0xFFFF), x3 = std::uint32_t(rng() & 0xFFFF);
            blocks[i] = Block64{{x1 | x2 << 16, x3 | x4 << 16}};
        }
        for (Direction d : {Direction::Encrypt, Direction::Decrypt})
            cases.push_back({"every word against subkey " + std::to_string(z), keyed(k, d), blocks});
    }
    for (std::size_t count = 0; count <= 40; ++count) {
        for (int n = 0; n < 6; ++n) {
            std::vector<Block64> blocks(count);
            for (auto& b : blocks)
                b = {{WordOrZero(rng, 2) | std::uint32_t(WordOrZero(rng, 2)) << 16,
                      WordOrZero(rng, 2) | std::uint32_t(WordOrZero(rng, 2)) << 16}};
            cases.push_back({"zero words, " + std::to_string(count) + " blocks",
                             keyed(randomKey(3), n % 2 ? Direction::Decrypt : Direction::Encrypt), blocks});
        }
    }
    return cases;
}

std::vector<CipherCase> Ciphers()
{
    std::vector<CipherCase> ciphers = {
        Make<BlowfishKey>(
            "blowfish", false,
            [](std::string_view text, Direction) {
                BlowfishKey k;
                BlowfishSetKey(k, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
                return k;
            },
            [](std::mt19937& rng) {
                BlowfishKey k;
                for (auto& w : k.p) w = std::uint32_t(rng());
                for (auto& w : k.s) w = std::uint32_t(rng());
                return k;
            },
            BlowfishDecryptPathFor, [](const BlowfishKey& k, Block64& b) { BlowfishDecryptBlock(k, b.w[0], b.w[1]); }),
        // Each byte of a DES subkey word holds a six-bit group.
        Make<DesKey>(
            "des", true, FoldedKey<DesKey, 8, DesSetKey>,
            [](std::mt19937& rng) { return RandomSchedule(rng, &DesKey::subkeys, 0x3F3F3F3Fu); },
            DesPathFor, [](const DesKey& k, Block64& b) { DesCryptBlock(k, b); }),
        Make<GostKey>(
            "gost", true, FoldedKey<GostKey, 32, GostSetKey>,
            [](std::mt19937& rng) { return RandomSchedule(rng, &GostKey::schedule); },
            GostPathFor, GostCryptBlock),
        Make<IdeaKey>(
            "idea", true, FoldedKey<IdeaKey, 16, IdeaSetKey>,
            [](std::mt19937& rng) { return RandomSchedule(rng, &IdeaKey::subkeys); },
            IdeaPathFor, IdeaCryptBlock),
        Make<LokiKey>(
            "loki91", true, FoldedKey<LokiKey, 8, LokiSetKey>,
            [](std::mt19937& rng) { return RandomSchedule(rng, &LokiKey::subkeys); },
            LokiPathFor, LokiCryptBlock),
    };
    ciphers[3].edges = IdeaEdges;
    return ciphers;
}

class CipherPath : public test::CaseAtEveryCpuLevel<CipherCase> {
protected:

    // The batch path against the single blocks on `blocks`, placed at a word
    // offset of a cache line between guard words, which must stay as they were.
    void ExpectSameBlocks(const Keyed& keyed, const std::vector<Block64>& blocks, std::size_t offset,
                          const std::string& what, std::mt19937& rng)
    {
        std::vector<std::uint32_t> words(2 * blocks.size() + 16 + 2);
        for (auto& w : words) w = rng();
        if (!blocks.empty()) std::memcpy(words.data() + offset, blocks.data(), blocks.size() * sizeof(Block64));
        std::vector<std::uint32_t> want = words;
        keyed.single(reinterpret_cast<Block64*>(want.data() + offset), blocks.size());
        keyed.batch(level(), reinterpret_cast<Block64*>(words.data() + offset), blocks.size());
        for (std::size_t w = 0; w < words.size(); ++w)
            ASSERT_EQ(words[w], want[w]) << what << ": " << blocks.size() << " blocks, offset " << offset
                                         << ", word " << w << " (block " << (long(w) - long(offset)) / 2 << ")";
    }
};

// Counts around every group size the paths use (4 to 512 blocks) and around
// the shortest run LOKI91's byte-sliced path pads to 64 blocks (40), large
// ones, and random ones; the blocks start at every word offset of a cache
// line, so that no path relies on alignment. Each count runs with the
// schedule of a key text and with one of unrelated subkeys; then the
// cipher's edge cases.
TEST_P(CipherPath, EqualsTheSingleBlockTransform)
{
    std::mt19937 rng(15 + static_cast<unsigned>(level()));
    std::vector<std::size_t> counts = {0,   1,   2,   3,   4,   5,   7,   8,    9,    15,   16,   17,  31,
                                       32,  33,  39,  40,  63,  64,  65,  103,  104,  127,  128,  129, 255,
                                       256, 257, 511, 512, 513, 1023, 1024, 1025, 2000, 4096};
    for (int i = 0; i < 12; ++i) counts.push_back(rng() % 3000);
    for (std::size_t n = 0; n < counts.size(); ++n) {
        std::vector<Block64> blocks(counts[n]);
        for (auto& b : blocks) b = {{std::uint32_t(rng()), std::uint32_t(rng())}};
        std::string keyText(1 + rng() % 40, '\0');
        for (char& ch : keyText) ch = char(rng());
        const Direction d = cipher().encryptsInBatches && n % 2 ? Direction::Encrypt : Direction::Decrypt;
        const Keyed fromText = cipher().fromText(keyText, d), unrelated = cipher().anySchedule(rng);
        ASSERT_NO_FATAL_FAILURE(ExpectSameBlocks(fromText, blocks, rng() % 16, "key text", rng));
        ASSERT_NO_FATAL_FAILURE(ExpectSameBlocks(unrelated, blocks, rng() % 16, "unrelated subkeys", rng));
    }
    for (const EdgeCase& edge : cipher().edges(rng))
        ASSERT_NO_FATAL_FAILURE(ExpectSameBlocks(edge.keyed, edge.blocks, rng() % 16, edge.what, rng));
}

// The golden containers decrypted through this path alone: every block after
// the first at once, the chain applied afterwards, the length block read.
TEST_P(CipherPath, DecryptsTheGoldenContainers)
{
    int seen = 0;
    for (const auto& c : test::ReadGoldenManifest()) {
        if (c.algorithm != cipher().algorithm) continue;
        ++seen;
        const Bytes keyBytes = test::ReadFile(test::GoldenDir() + c.keyFile);
        const std::string keyText(keyBytes.begin(), keyBytes.end());
        const Bytes plain = test::ReadFile(test::GoldenDir() + c.plainFile);
        const Bytes box = test::ReadFile(test::GoldenDir() + c.cipherFile);
        const std::size_t blocks = box.size() / 8;
        ASSERT_GE(blocks, 3u) << c.id;
        std::vector<Block64> work(blocks - 1);
        for (std::size_t i = 1; i < blocks; ++i) work[i - 1] = LoadBlock(box.data() + 8 * i);
        cipher().fromText(keyText, Direction::Decrypt).batch(level(), work.data(), work.size());
        Bytes out(8 * work.size());
        for (std::size_t i = 0; i < work.size(); ++i) {
            const Block64 previous = LoadBlock(box.data() + 8 * i);
            const Block64 p{{work[i].w[0] ^ previous.w[0], work[i].w[1] ^ previous.w[1]}};
            StoreBlock(out.data() + 8 * i, p);
        }
        const std::size_t r = LoadLe32(out.data() + out.size() - 4) & 7;
        out.resize(out.size() - 16 + r);
        EXPECT_EQ(out, plain) << c.id;
    }
    EXPECT_GT(seen, 0);
}

INSTANTIATE_TEST_SUITE_P(Cpu, CipherPath, testing::Combine(testing::ValuesIn(Ciphers()), testing::ValuesIn(kCpuLevels)),
                         [](const testing::TestParamInfo<std::tuple<CipherCase, CpuLevel>>& info) {
                             return std::get<0>(info.param).algorithm + "_" +
                                    std::string(CpuLevelName(std::get<1>(info.param)));
                         });

// IDEA's CBC encryption at each level against IdeaCryptBlock chained: one
// block at a time with every word as X1 and X4 of the first round against
// the subkeys 0 (65536), 1 and 65535, then a long run.
class IdeaChain : public test::AtEveryCpuLevel {};

ZARVELO_AT_EVERY_CPU_LEVEL(IdeaChain);

TEST_P(IdeaChain, EqualsTheChainedBlockTransform)
{
    RecordProperty("path", IdeaChainPathFor(level()).name);
    const auto encrypt = IdeaChainPathFor(level()).encrypt;
    std::mt19937 rng(65537);
    auto keyWith = [&rng](std::uint16_t z) {
        std::array<std::uint8_t, 16> bytes;
        for (auto& b : bytes) b = std::uint8_t(rng());
        bytes[0] = bytes[6] = std::uint8_t(z);
        bytes[1] = bytes[7] = std::uint8_t(z >> 8);
        IdeaKey key;
        IdeaSetKey(key, bytes, Direction::Encrypt);
        return key;
    };
    for (std::uint16_t z : {0, 1, 65535}) {
        const IdeaKey key = keyWith(z);
        for (std::uint32_t x = 0; x < 65536; ++x) {
            const Block64 plain{{x | std::uint32_t(rng()) << 16, std::uint32_t(rng() & 0xFFFF) | (x * 40503) << 16}};
            Block64 want = plain;
            IdeaCryptBlock(key, want);
            std::uint8_t data[8];
            StoreBlock(data, plain);
            Block64 chain{{0, 0}};
            encrypt(key, chain, data, 1);
            const Block64 got = LoadBlock(data);
            ASSERT_TRUE(got.w[0] == want.w[0] && got.w[1] == want.w[1] && chain.w[0] == want.w[0] &&
                        chain.w[1] == want.w[1])
                << "subkey " << z << ", word " << x;
        }
    }
    const IdeaKey key = keyWith(std::uint16_t(rng()));
    std::vector<std::uint8_t> data(8 * 5000);
    for (auto& b : data) b = std::uint8_t(rng());
    std::vector<std::uint8_t> want = data;
    Block64 chain{{std::uint32_t(rng()), std::uint32_t(rng())}}, wantChain = chain;
    for (std::size_t i = 0; i < want.size(); i += 8) {
        Block64 b = LoadBlock(&want[i]);
        b.w[0] ^= wantChain.w[0];
        b.w[1] ^= wantChain.w[1];
        IdeaCryptBlock(key, b);
        StoreBlock(&want[i], b);
        wantChain = b;
    }
    encrypt(key, chain, data.data(), data.size() / 8);
    EXPECT_EQ(data, want);
    EXPECT_TRUE(chain.w[0] == wantChain.w[0] && chain.w[1] == wantChain.w[1]);
}

// What a level promises: Portable runs the plain C++ form of every cipher
// (no vector instructions, no assembly), and no level runs a form that
// needs more than the level allows.
TEST(CpuLevels, PortableRunsThePlainFormsAndNoLevelMore)
{
    EXPECT_EQ(BlowfishDecryptPathFor(CpuLevel::Portable).crypt, &detail::BlowfishDecryptBlocksPortable);
    EXPECT_EQ(DesPathFor(CpuLevel::Portable).crypt, &detail::DesCryptBlocksPortable);
    EXPECT_EQ(GostPathFor(CpuLevel::Portable).crypt, &detail::GostCryptBlocksPortable);
    EXPECT_EQ(IdeaPathFor(CpuLevel::Portable).crypt, &detail::IdeaCryptBlocksPortable);
    EXPECT_EQ(IdeaChainPathFor(CpuLevel::Portable).encrypt, &detail::IdeaCbcEncryptPortable);
    EXPECT_EQ(LokiPathFor(CpuLevel::Portable).crypt, &detail::LokiCryptBlocksPortable);
    EXPECT_EQ(Rc4PathFor(CpuLevel::Portable).crypt, &Rc4CryptPortable);
    for (CpuLevel level : kCpuLevels) {
        const CpuFeatures allowed = CpuLevelAllows(level) & HostCpuFeatures();
        for (const auto& [name, needs] : std::initializer_list<std::pair<const char*, CpuFeatures>>{
                 {BlowfishDecryptPathFor(level).name, BlowfishDecryptPathFor(level).needs},
                 {DesPathFor(level).name, DesPathFor(level).needs},
                 {GostPathFor(level).name, GostPathFor(level).needs},
                 {IdeaPathFor(level).name, IdeaPathFor(level).needs},
                 {IdeaChainPathFor(level).name, IdeaChainPathFor(level).needs},
                 {LokiPathFor(level).name, LokiPathFor(level).needs},
                 {Rc4PathFor(level).name, Rc4PathFor(level).needs}})
            EXPECT_EQ(needs & ~allowed, 0u) << name << " at " << CpuLevelName(level);
    }
}

class Rc4Path : public test::AtEveryCpuLevel {};

ZARVELO_AT_EVERY_CPU_LEVEL(Rc4Path);

TEST_P(Rc4Path, ReproducesTheGoldenOutputs)
{
    int seen = 0;
    for (const auto& c : test::ReadGoldenManifest()) {
        if (c.algorithm != "rc4") continue;
        ++seen;
        const Bytes key = test::ReadFile(test::GoldenDir() + c.keyFile);
        Bytes data = test::ReadFile(test::GoldenDir() + c.plainFile);
        Rc4State state;
        Rc4SetKey(state, key);
        Rc4PathFor(level()).crypt(state, data.data(), data.data(), data.size());
        EXPECT_EQ(data, test::ReadFile(test::GoldenDir() + c.cipherFile)) << c.id;
    }
    EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace zarvelo
