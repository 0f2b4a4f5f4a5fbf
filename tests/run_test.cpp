// A run without a window: the key preparation, the names of the algorithms
// and the outcomes of transforms.

#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "core/run.h"
#include "core/texts.h"
#include "tests/test_support.h"

namespace zarvelo {
namespace {

using test::TempDir;

TEST(Run, TypedKeyBecomesWindows1252AndLeavesNoCopy)
{
    RunRequest r;
    std::string typed = "Schl\xC3\xBCssel \xE2\x82\xAC";
    const std::string_view typedBytes(typed.data(), typed.size());  // the buffer, still ours once wiped
    EXPECT_FALSE(TakeKeyText(r, typed));
    EXPECT_EQ(r.keyText, "Schl\xFCssel \x80");
    EXPECT_EQ(typedBytes.find_first_not_of('\0'), std::string_view::npos) << "the typed key is not wiped";

    RunRequest refusedRequest;
    std::string omega = "\xCE\xA9mega";
    const std::string_view omegaBytes(omega.data(), omega.size());
    const auto refused = TakeKeyText(refusedRequest, omega);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->refusal, Refusal::KeyNotWindows1252);
    EXPECT_EQ(refused->status, texts::kStatusFailure);
    EXPECT_EQ(refused->message, texts::kKeyNotWindows1252);
    EXPECT_EQ(refused->caption, texts::kCaptionError);
    EXPECT_TRUE(refused->showMessage);
    EXPECT_TRUE(refusedRequest.keyText.empty());
    EXPECT_EQ(omegaBytes.find_first_not_of('\0'), std::string_view::npos);
}

TEST(Algorithms, OneNameEachFoundInAnyCase)
{
    std::set<std::string_view> names;
    for (Algorithm a : kAllAlgorithms) {
        names.insert(AlgorithmName(a));
        EXPECT_EQ(AlgorithmFromName(AlgorithmName(a)), a);
    }
    EXPECT_EQ(names, (std::set<std::string_view>{"Blowfish", "DES", "GOST", "IDEA", "Loki91", "RC4"}));
    EXPECT_EQ(AlgorithmFromName("loki91"), Algorithm::Loki91);
    EXPECT_EQ(AlgorithmFromName("bLoWfIsH"), Algorithm::Blowfish);
    for (const char* unknown : {"", "loki", "rc44", "LOKI 91", "d\xC3\xA9s"}) EXPECT_FALSE(AlgorithmFromName(unknown)) << unknown;
}

TEST(Run, ShortContainerAndRc4DirectionsAndCancel)
{
    TempDir dir;
    test::WriteFile(dir / "short", "too short");
    test::WriteFile(dir / "plain", test::PatternBytes(1000));
    RunRequest r;
    r.keyText = "key";
    r.direction = Direction::Decrypt;

    r.algorithm = Algorithm::IDEA;
    r.source = FileRef::Path(dir / "short");
    r.target = FileRef::Path(dir / "out");
    RunOutcome o = ExecuteRequest(r);
    EXPECT_EQ(o.result, TransformResult::NotAContainer);
    EXPECT_EQ(o.message, texts::kNotAContainer);
    EXPECT_EQ(o.caption, texts::kCaptionDecrypt);

    // RC4 ignores the direction.
    r.algorithm = Algorithm::RC4;
    r.source = FileRef::Path(dir / "plain");
    ASSERT_TRUE(ExecuteRequest(r).Succeeded());
    r.direction = Direction::Encrypt;
    r.target = FileRef::Path(dir / "out2");
    ASSERT_TRUE(ExecuteRequest(r).Succeeded());
    EXPECT_EQ(test::ReadFile(dir / "out"), test::ReadFile(dir / "out2"));

    TransformOptions cancel;
    cancel.progress = [](std::uint64_t, std::uint64_t) { return false; };
    o = ExecuteRequest(r, cancel);
    EXPECT_EQ(o.result, TransformResult::Cancelled);
    EXPECT_EQ(o.status, texts::kStatusCancelled);
    EXPECT_FALSE(o.showMessage);
}

}  // namespace
}  // namespace zarvelo
