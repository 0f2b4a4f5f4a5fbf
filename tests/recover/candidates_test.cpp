// The candidate spaces of the key search: masks, slices, rules and the word
// list read in chunks.

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <type_traits>
#include <string>
#include <vector>

#include "core/files/file_layer.h"
#include "recover/candidates.h"
#include "tests/test_support.h"

namespace zarvelo::recover {
namespace {

std::string KeyAt(const Mask& m, std::uint64_t number)
{
    std::string key(m.positions.size(), '\0');
    m.KeyAt(number, reinterpret_cast<std::uint8_t*>(key.data()));
    return key;
}

TEST(Mask, ClassesLiteralsAndTheirOrder)
{
    struct Case {
        const char* mask;
        std::uint64_t size;
        std::uint64_t number;
        const char* key;  // Windows-1252
    };
    const Case cases[] = {
        {"?l", 26, 0, "a"},
        {"?u", 26, 25, "Z"},
        {"?d?d", 100, 42, "42"},
        {"?s", 33, 0, " "},
        {"?s", 33, 32, "~"},
        {"?a", 95, 94, "~"},
        {"?h", 7, 0, "\xE4"},
        {"?h", 7, 6, "\xDF"},
        {"??", 1, 0, "?"},
        {"K\xC3\xA4se?d", 10, 7, "K\xE4se7"},  // Käse, typed in UTF-8
        {"\xE2\x82\xAC?l", 26, 1, "\x80" "b"},   // the euro sign is 0x80
        // The last position turns fastest: key 27 of ?l?l is "bb".
        {"?l?l", 676, 27, "bb"},
        {"?d?l?h", 1820, 1819, "9z\xDF"},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto m = ParseMask(c.mask, error);
        ASSERT_TRUE(m) << c.mask << ": " << error;
        EXPECT_EQ(m->Size(), c.size) << c.mask;
        EXPECT_EQ(KeyAt(*m, c.number), c.key) << c.mask;
    }
    std::string error;
    const auto all = ParseMask("?a", error);
    const std::set<std::uint8_t> printable(all->positions[0].begin(), all->positions[0].end());
    EXPECT_EQ(printable.size(), 95u);
    EXPECT_EQ(*printable.begin(), 0x20);
    EXPECT_EQ(*printable.rbegin(), 0x7E);
}

TEST(Mask, RefusesWhatIsNoMask)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "Die Maske ist leer."},
        {"abc?", "Die Maske endet mit einem einzelnen „?“; ein Fragezeichen selbst ist „??“."},
        {"?x", "Unbekannte Zeichenklasse „?x“ in der Maske; erlaubt sind ?l, ?u, ?d, ?s, ?a, ?h und ??."},
        {"?\xC3\xA4", "Unbekannte Zeichenklasse „?ä“ in der Maske; erlaubt sind ?l, ?u, ?d, ?s, ?a, ?h und ??."},
        {"\xCE\xA9?d", "Die Maske enthält ein Zeichen außerhalb von Windows-1252."},
        {"a\xC3", "Die Maske enthält ein Zeichen außerhalb von Windows-1252."},
        // 95^9 is below 2^64, 95^10 not.
        {"?a?a?a?a?a?a?a?a?a?a", "Die Maske beschreibt 2^64 Schlüssel oder mehr; teilen Sie sie in kürzere auf."},
    };
    for (const auto& [mask, message] : cases) {
        std::string error;
        EXPECT_FALSE(ParseMask(mask, error)) << mask;
        EXPECT_EQ(error, message) << mask;
    }
    std::string error;
    EXPECT_TRUE(ParseMask("?a?a?a?a?a?a?a?a?a", error)) << error;
}

// The cursor walks exactly the keys KeyAt numbers, across every carry.
TEST(Mask, CursorWalksTheNumberedKeys)
{
    std::string error;
    const auto m = ParseMask("?d?hx?l", error);
    ASSERT_TRUE(m);
    for (const std::uint64_t start : {0u, 1u, 25u, 26u, 181u, 1500u}) {
        MaskCursor cursor(*m, start);
        for (std::uint64_t n = start; n < std::min<std::uint64_t>(start + 400, m->Size()); ++n, cursor.Next())
            ASSERT_EQ(std::string(cursor.Key().begin(), cursor.Key().end()), KeyAt(*m, n)) << n;
    }
}

// The folds of a mask's run, made from key to key, equal each key folded
// anew: keys shorter than the fold, as long, longer, across every carry of
// the odometer, with bytes whose sums wrap, and from the start of the
// space or from within a turn of its last position.
TEST(Mask, RunsFoldAsEachKeyAlone)
{
    for (const char* maskText : {"?d", "ab?l", "?h?d?d", "abcdefg?h",
                                 "\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF?h?l",
                                 "Ein recht langer Schl\xC3\xBCssel, l\xC3\xA4nger als 32 Bytes ?h?d"}) {
        std::string error;
        const auto m = ParseMask(maskText, error);
        ASSERT_TRUE(m) << error;
        for (const std::uint64_t first : {0, 3}) {
            const std::uint64_t count = std::min<std::uint64_t>(m->Size() - first, 700);
            auto check = [&](auto width) {
                constexpr std::size_t N = decltype(width)::value;
                std::vector<std::array<std::uint8_t, N>> run(count);
                FoldMaskRun(*m, first, count, run.data());
                std::vector<std::uint8_t> key(m->positions.size());
                for (std::uint64_t i = 0; i < count; ++i) {
                    m->KeyAt(first + i, key.data());
                    std::array<std::uint8_t, N> alone;
                    FoldKey(alone, key.data(), key.size());
                    ASSERT_EQ(run[i], alone) << maskText << ", key " << first + i << ", N " << N;
                }
            };
            check(std::integral_constant<std::size_t, 8>{});
            check(std::integral_constant<std::size_t, 16>{});
            check(std::integral_constant<std::size_t, 32>{});
        }
    }
}

TEST(Part, SlicesCoverTheSpaceOnceAndEqually)
{
    for (const std::uint64_t size : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{1000},
                                     std::uint64_t{0xFFFFFFFFFFFFFFFF}}) {
        for (const std::uint64_t n : {1u, 2u, 3u, 7u, 64u}) {
            std::uint64_t next = 0;
            for (std::uint64_t k = 1; k <= n; ++k) {
                const auto [first, last] = PartRange(size, {k, n});
                ASSERT_EQ(first, next) << size << " " << k << "/" << n;
                ASSERT_GE(last - first, size / n);
                ASSERT_LE(last - first - size / n, 1u);
                next = last;
            }
            EXPECT_EQ(next, size);
        }
    }
    // Products beyond 64 bits, computed exactly elsewhere; 32-bit targets
    // have no 128-bit integer to fall back on.
    using Range = std::pair<std::uint64_t, std::uint64_t>;
    EXPECT_EQ(PartRange(0xFFFFFFFFFFFFFFFF, {0x8000000000000000, 0xFFFFFFFFFFFFFFFF}),
              Range(0x7FFFFFFFFFFFFFFF, 0x8000000000000000));
    EXPECT_EQ(PartRange(0xFFFFFFFFFFFFFFFE, {0x8000000000000000, 0xFFFFFFFFFFFFFFFF}),
              Range(0x7FFFFFFFFFFFFFFE, 0x7FFFFFFFFFFFFFFF));
    EXPECT_EQ(PartRange(0x123456789ABCDEF0, {0x8000000000000001, 0xFEDCBA9876543210}),
              Range(0x092492492492491B, 0x092492492492491C));
    EXPECT_TRUE(LineInPart(4, {2, 3}));
    EXPECT_FALSE(LineInPart(4, {1, 3}));
}

TEST(Part, ParsesKOfN)
{
    const auto p = ParsePart("3/8");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->index, 3u);
    EXPECT_EQ(p->count, 8u);
    for (const char* bad : {"", "3", "0/4", "5/4", "1/0", "a/4", "1/4x", "-1/4", "+1/4", "1//4", "/4", "1/"})
        EXPECT_FALSE(ParsePart(bad)) << bad;
}

TEST(Rules, CapitalisedWordsWithDigitsAndYears)
{
    auto variant = [](const std::string& word, std::size_t v) {
        std::uint8_t out[64];
        const std::size_t n =
            RuleVariant({reinterpret_cast<const std::uint8_t*>(word.data()), word.size()}, v, out);
        return std::string(reinterpret_cast<const char*>(out), n);
    };
    EXPECT_EQ(variant("anna", 0), "anna");
    EXPECT_EQ(variant("anna", 1), "anna0");
    EXPECT_EQ(variant("anna", 10), "anna9");
    EXPECT_EQ(variant("anna", 11), "anna00");
    EXPECT_EQ(variant("anna", 110), "anna99");
    EXPECT_EQ(variant("anna", 111), "anna1950");
    EXPECT_EQ(variant("anna", kRuleEndings - 1), "anna2029");
    EXPECT_EQ(variant("anna", kRuleEndings), "Anna");
    EXPECT_EQ(variant("anna", kRuleEndings + 60 + 111), "Anna2010");
    EXPECT_EQ(variant("\xFC" "ber", kRuleEndings), "\xDC" "ber");  // über, Windows-1252
    // A word that capitalises to itself has its variants once only.
    EXPECT_EQ(variant("Otto", kRuleEndings), "");
    EXPECT_EQ(variant("7up", kRuleEndings + 3), "");
    EXPECT_EQ(variant("\xDF" "e", kRuleEndings), "");  // ß has no capital in Windows-1252
}

// Every split of a list by the reader gives back its lines, numbered, with
// CRLF ends, a last line without an end, empty lines and lines too long for
// a key.
TEST(WordList, ChunksHoldWholeNumberedLines)
{
    test::TempDir dir;
    std::string list = "eins\nzwei\r\n\n" + std::string(kMaxWordBytes + 10, 'x') + "\ndrei\n" +
                       std::string(3 * kMaxWordBytes, 'y') + "\nvier";
    test::WriteFile(dir / "liste", list);
    for (const std::size_t chunkBytes : {std::size_t{1}, kMaxWordBytes + 2, std::size_t{8000}, std::size_t{1} << 20}) {
        const int fd = FileLayer::System().OpenForReading(dir / "liste");
        ASSERT_GE(fd, 0);
        WordListReader reader(fd, chunkBytes);
        WordListReader::Chunk chunk;
        std::vector<std::string> lines;
        std::uint64_t expectedFirst = 0;
        while (reader.Next(chunk) == WordListReader::Status::Chunk) {
            EXPECT_EQ(chunk.firstLine, expectedFirst);
            expectedFirst += chunk.lines;
            if (chunk.overlong) {
                EXPECT_EQ(chunk.lines, 1u);
                lines.push_back("(zu lang)");
                continue;
            }
            std::string data(chunk.data.begin(), chunk.data.end());
            std::size_t count = 0;
            for (std::size_t at = 0; at < data.size(); ++count) {
                const std::size_t end = std::min(data.find('\n', at), data.size());
                lines.push_back(data.substr(at, end - at));
                at = end + 1;
            }
            EXPECT_EQ(count, chunk.lines);
        }
        FileLayer::System().Close(fd);
        // A line that fits the buffer comes as a line (the search skips it
        // by its length), a longer one as a chunk of its own.
        const std::size_t buffer = std::max(chunkBytes, kMaxWordBytes + 2);
        auto fitting = [&](std::string line) { return line.size() < buffer ? line : std::string("(zu lang)"); };
        EXPECT_EQ(lines, (std::vector<std::string>{"eins", "zwei\r", "", fitting(std::string(kMaxWordBytes + 10, 'x')),
                                                   "drei", fitting(std::string(3 * kMaxWordBytes, 'y')), "vier"}))
            << chunkBytes;
        EXPECT_EQ(reader.Lines(), 7u);
        EXPECT_EQ(reader.BytesRead(), list.size());
    }
}

}  // namespace
}  // namespace zarvelo::recover
