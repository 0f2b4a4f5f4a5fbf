// The key search end to end: containers made with known keys by the old
// program's generator and by ours, found from masks and word lists, sliced,
// stopped and resumed; nothing reported where there is nothing to find.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/files/file_layer.h"
#include "core/key/fold_key.h"
#include "core/container/random_source.h"
#include "core/run/run.h"
#include "core/key/windows1252.h"
#include "recover/search.h"
#include "tests/recover/made_containers.h"
#include "tests/test_support.h"

namespace zarvelo::recover {
namespace {

using test::Bytes;

// 1999-03-14 12:00, a time the old program could have written.

const std::string kLetter =
    "Sehr geehrte Frau M\xC3\xBCller,\n\nanbei sende ich Ihnen die Unterlagen f\xC3\xBCr die Sitzung am "
    "Donnerstag. Bitte pr\xC3\xBC" "fen Sie die Zahlen der Abrechnung, bevor wir sie weitergeben.\n\n"
    "Mit freundlichen Gr\xC3\xBC\xC3\x9F" "en\nKarl Schmidt\n";

using test::Writer;

Bytes Encrypt(Algorithm a, const std::string& keyText, const Bytes& plain, Writer writer)
{
    return test::Encrypted(writer, a, keyText, plain);
}

Target Of(std::string name, const Bytes& bytes, std::vector<Algorithm> algorithms)
{
    Target t = TargetOf(std::move(name), bytes);
    t.algorithms = std::move(algorithms);
    return t;
}

Mask MaskOf(const char* utf8)
{
    std::string error;
    auto m = ParseMask(utf8, error);
    EXPECT_TRUE(m) << error;
    return *m;
}

struct Search {
    std::vector<Target> targets;
    const Mask* mask = nullptr;
    const WordList* words = nullptr;
    Part part;
    std::uint64_t skip = 0;
    unsigned threads = 2;
    const std::atomic<int>* stop = nullptr;
    std::function<void(const SearchProgress&)> progress;

    SearchOutcome Run() const
    {
        SearchRequest r;
        r.targets = targets;
        r.mask = mask;
        r.words = words;
        r.part = part;
        r.skip = skip;
        r.threads = threads;
        r.window = TimeWindowFromNow();
        r.content = LibmagicContentCheck();
        r.stop = stop;
        r.progress = progress;
        return RunSearch(r);
    }
};

// target index -> (algorithm, key text)
std::map<std::size_t, std::pair<Algorithm, std::string>> Keys(const SearchOutcome& o)
{
    std::map<std::size_t, std::pair<Algorithm, std::string>> keys;
    for (const FoundKey& f : o.found)
        EXPECT_TRUE(keys.emplace(f.target, std::pair(f.algorithm, std::string(f.keyText.view()))).second);
    return keys;
}

bool Judging() { return bool(LibmagicContentCheck()); }

// DES reads no key byte's lowest bit, so keys that differ only there are
// the same key: the search reports whichever of them it meets first.
bool SameKey(Algorithm a, std::string_view x, std::string_view y)
{
    if (a != Algorithm::DES) return x == y;
    std::array<std::uint8_t, 8> fx, fy;
    FoldKey(fx, x);
    FoldKey(fy, y);
    for (std::size_t i = 0; i < 8; ++i) {
        if ((fx[i] ^ fy[i]) & 0xFE) return false;
    }
    return true;
}

class EveryAlgorithm : public testing::TestWithParam<Algorithm> {};

INSTANTIATE_TEST_SUITE_P(Recover, EveryAlgorithm, testing::ValuesIn(kAllAlgorithms),
                         [](const testing::TestParamInfo<Algorithm>& info) {
                             return std::string(AlgorithmName(info.param));
                         });

// A key with an umlaut, from a mask and from a word list, in a container
// of each writer: the old program's by its traces alone (its content, random
// bytes, tells nothing), ours by its content. RC4 has content only.
TEST_P(EveryAlgorithm, FindsTheKeyFromAMaskAndAWordList)
{
    const Algorithm a = GetParam();
    if (!Judging() && a == Algorithm::RC4) GTEST_SKIP() << "RC4 needs libmagic";
    const std::string key = "K\xE4s7";  // Käs7
    const Mask mask = MaskOf("K?h?l?d");
    test::TempDir dir;
    test::WriteFile(dir / "liste", "Apfel\nK\xC3\xA4se\nWurst\nK\xC3\xA4s7\nBrot\n");
    const int fd = FileLayer::System().OpenForReading(dir / "liste");
    ASSERT_GE(fd, 0);

    std::vector<Target> targets;
    if (a != Algorithm::RC4)
        targets.push_back(Of("alt", Encrypt(a, key, test::PatternBytes(333, 5), Writer::OldProgram), {a}));
    if (Judging())
        targets.push_back(Of("neu", Encrypt(a, key, Bytes(kLetter.begin(), kLetter.end()), Writer::Ours), {a}));
    Search s;
    s.targets = targets;
    s.mask = &mask;
    const SearchOutcome byMask = s.Run();
    EXPECT_FALSE(byMask.stopped);
    EXPECT_EQ(byMask.found.size(), targets.size());
    for (const auto& [t, found] : Keys(byMask)) {
        EXPECT_EQ(found.first, a) << targets[t].name;
        EXPECT_PRED3(SameKey, a, found.second, key) << targets[t].name;
    }

    WordList words{fd, std::nullopt, false};
    s.mask = nullptr;
    s.words = &words;
    const SearchOutcome byWords = s.Run();
    FileLayer::System().Close(fd);
    EXPECT_EQ(byWords.found.size(), targets.size());
    for (const auto& [t, found] : Keys(byWords)) EXPECT_EQ(found.second, key) << targets[t].name;
    EXPECT_EQ(byWords.tried, 5u);
}

// A mask's keys are folded from one to the next by their last byte: keys
// shorter than the fold, between the widths, and longer than all.
TEST_P(EveryAlgorithm, FindsKeysOfEveryLengthFromAMask)
{
    const Algorithm a = GetParam();
    if (a == Algorithm::RC4 || a == Algorithm::Blowfish) GTEST_SKIP() << "no fold";
    for (const std::string& prefix : {std::string("Kat"), std::string("Wellensitti"),
                                     std::string("Ein recht langer Schl\xC3\xBCssel mit Ende ")}) {
        const std::string typed = prefix + "q7";
        const auto key = Utf8ToWindows1252(typed);
        ASSERT_TRUE(key);
        const Mask mask = MaskOf((prefix + "?l?d").c_str());
        Search s;
        s.targets = {Of("t", Encrypt(a, *key, test::PatternBytes(80, 3), Writer::OldProgram), {a})};
        s.mask = &mask;
        const SearchOutcome o = s.Run();
        ASSERT_EQ(o.found.size(), 1u) << typed;
        EXPECT_PRED3(SameKey, a, o.found[0].keyText, *key);
    }
}

// -a auto: each file is tried under every algorithm its size allows, all
// in one search, and each reports the one it was written with.
TEST(Recover, SeveralFilesShareOneSearch)
{
    std::vector<Target> targets;
    std::vector<Algorithm> written;
    const std::vector<std::string> keys = {"ab1", "zz9", "\xFC" "x0"};  // üx0
    std::size_t i = 0;
    for (const Algorithm a : {Algorithm::DES, Algorithm::GOST, Algorithm::IDEA, Algorithm::Loki91}) {
        const std::string& key = keys[i++ % keys.size()];
        const Bytes box = Encrypt(a, key, test::PatternBytes(100, 9), Writer::OldProgram);
        targets.push_back(Of(std::string(AlgorithmName(a)), box, {kAllAlgorithms.begin(), kAllAlgorithms.end()}));
        written.push_back(a);
    }
    // Not a container of any key in the space: searched, never found.
    targets.push_back(Of("zufall", test::PatternBytes(96, 3), {kAllAlgorithms.begin(), kAllAlgorithms.end()}));
    const Mask mask = MaskOf("?l?l?d");
    const Mask umlauts = MaskOf("?h?l?d");
    Search s;
    s.targets = targets;
    s.threads = 3;
    s.mask = &mask;
    auto found = Keys(s.Run());
    s.mask = &umlauts;
    for (auto& [t, key] : Keys(s.Run())) found.emplace(t, key);
    ASSERT_EQ(found.size(), 4u);
    for (std::size_t t = 0; t < 4; ++t) {
        EXPECT_EQ(found[t].first, written[t]) << t;
        EXPECT_PRED3(SameKey, written[t], found[t].second, keys[t % keys.size()]) << t;
    }
}

// A key outside the space is not found, and nothing else is reported: the
// whole space is tried, and the outcome says so.
TEST_P(EveryAlgorithm, AKeyOutsideTheSpaceIsNotFound)
{
    const Algorithm a = GetParam();
    if (!Judging() && a == Algorithm::RC4) GTEST_SKIP() << "RC4 needs libmagic";
    const Mask mask = MaskOf(a == Algorithm::Blowfish ? "?l?d?d" : "?l?l?d");
    std::vector<Target> targets;
    if (a != Algorithm::RC4)
        targets.push_back(Of("alt", Encrypt(a, "Zz99", test::PatternBytes(64, 1), Writer::OldProgram), {a}));
    if (Judging())
        targets.push_back(Of("neu", Encrypt(a, "Zz99", Bytes(kLetter.begin(), kLetter.end()), Writer::Ours), {a}));
    Search s;
    s.targets = targets;
    s.mask = &mask;
    const SearchOutcome o = s.Run();
    EXPECT_TRUE(o.found.empty());
    EXPECT_FALSE(o.stopped);
    EXPECT_EQ(o.tried, mask.Size());
}

// The N parts of a space, searched one by one, find exactly what the whole
// search finds, and their candidates add up to the space: a mask in
// ranges, a word list line by line, with rules.
TEST(Recover, PartsTogetherAreTheWholeSearch)
{
    const Mask mask = MaskOf("?d?l?d");
    std::vector<Target> targets;
    const std::vector<std::string> keys = {"0a0", "4m5", "9z9", "5q1"};
    for (const auto& key : keys)
        targets.push_back(Of(key, Encrypt(Algorithm::Loki91, key, test::PatternBytes(40, 2), Writer::OldProgram),
                             {Algorithm::Loki91}));
    Search s;
    s.targets = targets;
    s.mask = &mask;
    const auto whole = Keys(s.Run());
    EXPECT_EQ(whole.size(), keys.size());
    for (const std::uint64_t n : {2u, 3u, 7u}) {
        std::map<std::size_t, std::pair<Algorithm, std::string>> together;
        std::uint64_t tried = 0;
        for (std::uint64_t k = 1; k <= n; ++k) {
            s.part = {k, n};
            const SearchOutcome o = s.Run();
            tried += o.tried;
            for (auto& [t, key] : Keys(o)) EXPECT_TRUE(together.emplace(t, key).second) << "found twice: " << t;
        }
        EXPECT_EQ(together, whole) << n;
        EXPECT_EQ(tried, mask.Size()) << n;
    }

    test::TempDir dir;
    std::string list;
    for (int i = 0; i < 50; ++i) list += "wort" + std::to_string(i) + "\n";
    list += "m\xC3\xBCller\n";  // müller, found as Müller1984 by the rules
    test::WriteFile(dir / "liste", list);
    const std::vector<Target> one = {
        Of("m", Encrypt(Algorithm::GOST, "M\xFCller1984", test::PatternBytes(50, 4), Writer::OldProgram),
           {Algorithm::GOST})};
    auto wordSearch = [&](Part part) {
        const int fd = FileLayer::System().OpenForReading(dir / "liste");
        WordList words{fd, std::nullopt, true};
        Search w;
        w.targets = one;
        w.words = &words;
        w.part = part;
        SearchOutcome o = w.Run();
        FileLayer::System().Close(fd);
        return o;
    };
    const SearchOutcome all = wordSearch({});
    ASSERT_EQ(all.found.size(), 1u);
    EXPECT_EQ(all.found[0].keyText, "M\xFCller1984");
    std::size_t foundIn = 0;
    std::uint64_t tried = 0;
    for (std::uint64_t k = 1; k <= 4; ++k) {
        const SearchOutcome o = wordSearch({k, 4});
        tried += o.tried;
        if (!o.found.empty()) {
            EXPECT_EQ(foundIn, 0u) << "found in two parts";
            foundIn = k;
        }
    }
    // Line 50 (from 0) is in part 50 mod 4 + 1 = 3.
    EXPECT_EQ(foundIn, 3u);
    EXPECT_EQ(tried, all.tried);
    EXPECT_EQ(all.tried, 51 * kRuleVariants);
}

// A stop ends the search at once; it reports how far it got without a gap,
// and a search from there (--skip) goes on behind it: the key before the
// stop is not found again, the one after it is.
TEST(Recover, StopsAndGoesOnWithSkip)
{
    const Mask mask = MaskOf("?l?l?l?l");
    const std::vector<Target> targets = {
        Of("früh", Encrypt(Algorithm::Loki91, "abcd", test::PatternBytes(70, 6), Writer::OldProgram),
           {Algorithm::Loki91}),
        Of("spät", Encrypt(Algorithm::Loki91, "zzzx", test::PatternBytes(70, 6), Writer::OldProgram),
           {Algorithm::Loki91}),
    };
    std::atomic<int> stop{0};
    SearchRequest r;
    r.targets = targets;
    r.mask = &mask;
    r.threads = 2;
    r.window = TimeWindowFromNow();
    r.stop = &stop;
    r.found = [&](const FoundKey&) { stop = 2; };
    const SearchOutcome stopped = RunSearch(r);
    EXPECT_TRUE(stopped.stopped);
    ASSERT_EQ(Keys(stopped).size(), 1u);
    EXPECT_EQ(stopped.found[0].keyText, "abcd");
    const std::uint64_t abcd = 0 * 17576 + 1 * 676 + 2 * 26 + 3;
    EXPECT_GT(stopped.tried, abcd);
    EXPECT_LT(stopped.tried, mask.Size() / 2);

    stop = 0;
    r.found = nullptr;
    r.skip = stopped.tried;
    const SearchOutcome resumed = RunSearch(r);
    ASSERT_EQ(resumed.found.size(), 1u);
    EXPECT_EQ(resumed.found[0].keyText, "zzzx");
    EXPECT_FALSE(resumed.stopped);
    EXPECT_EQ(resumed.tried, mask.Size());
}

// What cannot hold a container is not searched under a block cipher, and
// what is too short to judge not under RC4, nor anything without the
// content check.
TEST(Recover, ShortFilesAreNotSearched)
{
    const Target shortest = Of("kurz", test::PatternBytes(23, 1), {});
    const Target rc4Only = Of("kurz", test::PatternBytes(kMinContentBytes, 1), {});
    for (const Algorithm a : kAllAlgorithms) {
        EXPECT_FALSE(Searchable(shortest, a, true)) << AlgorithmName(a);
        EXPECT_TRUE(Searchable(rc4Only, a, true)) << AlgorithmName(a);
    }
    EXPECT_FALSE(Searchable(rc4Only, Algorithm::RC4, false));
    EXPECT_FALSE(Searchable(Of("", test::PatternBytes(kMinContentBytes - 1, 1), {}), Algorithm::RC4, true));
    const Mask mask = MaskOf("?d");
    Search s;
    s.targets = {Of("kurz", test::PatternBytes(23, 1), {kAllAlgorithms.begin(), kAllAlgorithms.end()})};
    s.mask = &mask;
    const SearchOutcome o = s.Run();
    EXPECT_TRUE(o.found.empty());
    EXPECT_EQ(o.tried, 0u);
}

// Random files under every algorithm: every candidate is tested, and no
// key passes the test. The measured rate of false keys over 10^8
// candidates is in the README; this is its quick form.
TEST(Recover, NoFalseKeysOnRandomFiles)
{
    std::vector<Target> targets;
    for (std::uint32_t seed = 1; seed <= 4; ++seed)
        targets.push_back(Of("zufall" + std::to_string(seed), test::PatternBytes(200 + 8 * seed, seed),
                             {Algorithm::DES, Algorithm::GOST, Algorithm::IDEA, Algorithm::Loki91, Algorithm::RC4}));
    const Mask mask = MaskOf("?a?a?d");
    Search s;
    s.targets = targets;
    s.mask = &mask;
    s.threads = 4;
    const SearchOutcome o = s.Run();
    EXPECT_TRUE(o.found.empty());
    EXPECT_EQ(o.tried, mask.Size());
}

// Lines that are no Windows-1252 are counted and skipped; the rest of the
// list is searched.
TEST(Recover, SkipsLinesOutsideWindows1252)
{
    test::TempDir dir;
    test::WriteFile(dir / "liste", "\xCE\xA9mega\nab\xFF\n\n" "zz9\r\n");
    const int fd = FileLayer::System().OpenForReading(dir / "liste");
    WordList words{fd, std::nullopt, false};
    Search s;
    s.targets = {
        Of("t", Encrypt(Algorithm::IDEA, "zz9", test::PatternBytes(30, 8), Writer::OldProgram), {Algorithm::IDEA})};
    s.words = &words;
    const SearchOutcome o = s.Run();
    FileLayer::System().Close(fd);
    EXPECT_EQ(o.skippedLines, 2u);
    ASSERT_EQ(o.found.size(), 1u);
    EXPECT_EQ(o.found[0].keyText, "zz9");
    EXPECT_EQ(o.tried, 4u);
}

}  // namespace
}  // namespace zarvelo::recover
