#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <random>
#include <vector>

#include "core/key/fold_key.h"

namespace zarvelo {
namespace {

template <std::size_t N>
std::array<std::uint8_t, N> Fold(std::string_view text)
{
    std::array<std::uint8_t, N> out;
    out.fill(0xEE);  // earlier content must not matter
    FoldKey(out, text);
    return out;
}

// The tests are built with their asserts on: an empty key text, which the
// fold would divide by, stops at the guard instead.
TEST(FoldKeyDeathTest, EmptyKeyTextStopsAtTheAssert)
{
#ifdef NDEBUG
    GTEST_SKIP() << "built with NDEBUG: the asserts do not run";
#else
    std::array<std::uint8_t, 8> out{};
    EXPECT_DEATH(FoldKey(out, ""), "keyText.empty");
#endif
}

TEST(FoldKey, ShortKeysRepeat)
{
    EXPECT_EQ(Fold<8>("a"), (std::array<std::uint8_t, 8>{'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'}));
    EXPECT_EQ(Fold<8>("xyz"), (std::array<std::uint8_t, 8>{'x', 'y', 'z', 'x', 'y', 'z', 'x', 'y'}));
    const auto k16 = Fold<16>("0123456789");
    EXPECT_EQ(k16[10], '0');
    EXPECT_EQ(k16[15], '5');
}

TEST(FoldKey, LongKeysAddEveryByteModulo256)
{
    std::string text(32, '\0');
    std::iota(text.begin(), text.end(), char(1));
    EXPECT_EQ(Fold<32>(text)[31], 32);  // exactly N: unchanged

    text += '\xFF';  // N + 1: only byte 0 changes, 1 + 0xFF wraps to 0
    const auto k = Fold<32>(text);
    EXPECT_EQ(k[0], 0);
    EXPECT_EQ(k[1], 2);

    // Over several rounds: position k sums s[k], s[k+8], s[k+16], ...
    std::string long_text;
    for (int i = 0; i < 27; ++i) long_text += char(0x80 + i);
    const auto k8 = Fold<8>(long_text);
    for (int pos = 0; pos < 8; ++pos) {
        unsigned sum = 0;
        for (int i = pos; i < 27; i += 8) sum += 0x80u + unsigned(i);
        EXPECT_EQ(k8[pos], std::uint8_t(sum)) << pos;
    }
}

TEST(FoldKey, ExchangingBytesOfOnePositionClassDoesNotMatter)
{
    EXPECT_EQ(Fold<8>("ABCDEFGHabcdefgh!"), Fold<8>("aBCDEFGHAbcdefgh!"));
    EXPECT_NE(Fold<8>("ABCDEFGHabcdefgh!"), Fold<8>("BACDEFGHabcdefgh!"));
}

TEST(FoldKey, ShorterFoldsArePrefixesWhileTheKeyFits)
{
    for (std::string text : {"k", "seven77", "eight888"}) {
        const auto k8 = Fold<8>(text);
        const auto k16 = Fold<16>(text);
        const auto k32 = Fold<32>(text);
        EXPECT_TRUE(std::equal(k8.begin(), k8.end(), k16.begin())) << text;
        EXPECT_TRUE(std::equal(k16.begin(), k16.end(), k32.begin())) << text;
    }
    const std::string twelve = "twelve bytes";
    const auto k8 = Fold<8>(twelve);
    const auto k16 = Fold<16>(twelve);
    const auto k32 = Fold<32>(twelve);
    EXPECT_FALSE(std::equal(k8.begin(), k8.end(), k16.begin()));
    EXPECT_TRUE(std::equal(k16.begin(), k16.end(), k32.begin()));
}

// The fold as its definition walks it, one byte a step: every length up to
// beyond four times the widest key, every width.
TEST(FoldKey, EqualsTheStepByStepDefinition)
{
    std::mt19937 rng(8);
    for (std::size_t l = 1; l <= 140; ++l) {
        std::string text(l, '\0');
        for (char& c : text) c = char(rng());
        auto check = [&](auto folded) {
            const std::size_t n = folded.size();
            std::vector<std::uint8_t> want(n);
            for (std::size_t i = 0; i < std::max(l, n); ++i) {
                if (i < n)
                    want[i] = std::uint8_t(text[i % l]);
                else
                    want[i % n] = std::uint8_t(want[i % n] + std::uint8_t(text[i]));
            }
            EXPECT_TRUE(std::equal(want.begin(), want.end(), folded.begin())) << "length " << l << ", N " << n;
        };
        check(Fold<8>(text));
        check(Fold<16>(text));
        check(Fold<32>(text));
        // The inline form of a fixed width folds the same.
        auto inlined = [&](auto folded) {
            folded.fill(0xEE);
            FoldKey(folded, reinterpret_cast<const std::uint8_t*>(text.data()), l);
            return folded;
        };
        check(inlined(std::array<std::uint8_t, 8>{}));
        check(inlined(std::array<std::uint8_t, 16>{}));
        check(inlined(std::array<std::uint8_t, 32>{}));
    }
}

}  // namespace
}  // namespace zarvelo
