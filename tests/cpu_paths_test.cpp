// Every batch path of every cipher, at every CPU level this processor has,
// against the single-block transform (itself held to the published ciphers
// and the bit-by-bit reference in the ciphers' own suites) and against the
// golden containers.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ciphers/blowfish/blowfish.h"
#include "ciphers/des/des.h"
#include "ciphers/gost/gost.h"
#include "ciphers/idea/idea.h"
#include "ciphers/loki91/loki91.h"
#include "ciphers/rc4/rc4.h"
#include "core/fold_key.h"
#include "tests/cpu_levels.h"
#include "tests/golden_manifest.h"
#include "tests/test_support.h"

namespace zarvelo {
namespace {

using test::Bytes;

// One block cipher seen through its key text: the batch path of a level and
// the single-block transform, with the key schedule of the given direction.
struct CipherCase {
    std::string algorithm;  // as in the golden manifest
    bool encryptsInBatches;  // Blowfish batches decryption only
    std::function<std::string(CpuLevel)> pathName;
    std::function<void(std::string_view keyText, Direction, CpuLevel, Block64*, std::size_t)> batch;
    std::function<void(std::string_view keyText, Direction, Block64*, std::size_t)> single;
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

template <class Key, class SetKey, class PathFor, class Single>
CipherCase Make(std::string algorithm, bool encryptsInBatches, SetKey setKey, PathFor pathFor, Single single)
{
    CipherCase c;
    c.algorithm = std::move(algorithm);
    c.encryptsInBatches = encryptsInBatches;
    c.pathName = [pathFor](CpuLevel level) { return std::string(pathFor(level).name); };
    c.batch = [setKey, pathFor](std::string_view text, Direction d, CpuLevel level, Block64* blocks, std::size_t n) {
        const Key key = setKey(text, d);
        pathFor(level).crypt(key, blocks, n);
    };
    c.single = [setKey, single](std::string_view text, Direction d, Block64* blocks, std::size_t n) {
        const Key key = setKey(text, d);
        for (std::size_t i = 0; i < n; ++i) single(key, blocks[i]);
    };
    return c;
}

std::vector<CipherCase> Ciphers()
{
    return {
        Make<BlowfishKey>(
            "blowfish", false,
            [](std::string_view text, Direction) {
                BlowfishKey k;
                BlowfishSetKey(k, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
                return k;
            },
            BlowfishDecryptPathFor, [](const BlowfishKey& k, Block64& b) { BlowfishDecryptBlock(k, b.w[0], b.w[1]); }),
        Make<DesKey>(
            "des", true,
            FoldedKey<DesKey, 8, DesSetKey>, DesPathFor, [](const DesKey& k, Block64& b) { DesCryptBlock(k, b); }),
        Make<GostKey>("gost", true, FoldedKey<GostKey, 32, GostSetKey>, GostPathFor, GostCryptBlock),
        Make<IdeaKey>("idea", true, FoldedKey<IdeaKey, 16, IdeaSetKey>, IdeaPathFor, IdeaCryptBlock),
        Make<LokiKey>("loki91", true, FoldedKey<LokiKey, 8, LokiSetKey>, LokiPathFor, LokiCryptBlock),
    };
}

class CipherPath : public testing::TestWithParam<std::tuple<CipherCase, CpuLevel>> {
protected:
    void SetUp() override
    {
        if (level() > HostCpuLevel())
            GTEST_SKIP() << "this processor has no " << CpuLevelName(level()) << " (it goes up to "
                         << CpuLevelName(HostCpuLevel()) << ")";
        RecordProperty("path", cipher().pathName(level()));
    }
    const CipherCase& cipher() const { return std::get<0>(GetParam()); }
    CpuLevel level() const { return std::get<1>(GetParam()); }
};

// Counts around every group size the paths use (4 to 512 blocks) and around
// the shortest run LOKI91's byte-sliced path pads to 64 blocks (40), large
// ones, and random ones; the blocks start at every word offset of a cache
// line, so that no path relies on alignment; the words around stay as they were.
TEST_P(CipherPath, EqualsTheSingleBlockTransform)
{
    std::mt19937 rng(15 + static_cast<unsigned>(level()));
    std::vector<std::size_t> counts = {0,   1,   2,   3,   4,   5,   7,   8,    9,    15,   16,   17,  31,
                                       32,  33,  39,  40,  63,  64,  65,  103,  104,  127,  128,  129, 255,
                                       256, 257, 511, 512, 513, 1023, 1024, 1025, 2000, 4096};
    for (int i = 0; i < 12; ++i) counts.push_back(rng() % 3000);
    for (std::size_t n = 0; n < counts.size(); ++n) {
        const std::size_t count = counts[n];
        std::string keyText(1 + rng() % 40, '\0');
        for (char& ch : keyText) ch = char(rng());
        const Direction d = cipher().encryptsInBatches && n % 2 ? Direction::Encrypt : Direction::Decrypt;
        const std::size_t offset = rng() % 16;
        std::vector<std::uint32_t> words(2 * count + 16 + 2);
        for (auto& w : words) w = rng();
        std::vector<std::uint32_t> want = words;
        cipher().single(keyText, d, reinterpret_cast<Block64*>(want.data() + offset), count);
        cipher().batch(keyText, d, level(), reinterpret_cast<Block64*>(words.data() + offset), count);
        for (std::size_t w = 0; w < words.size(); ++w)
            ASSERT_EQ(words[w], want[w]) << "count " << count << ", offset " << offset << ", word " << w << " (block "
                                         << (long(w) - long(offset)) / 2 << ")";
    }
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
        cipher().batch(keyText, Direction::Decrypt, level(), work.data(), work.size());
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
