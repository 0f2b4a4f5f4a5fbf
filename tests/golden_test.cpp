// Containers and RC4 outputs made by an independent implementation of the
// format: each must decrypt to its plaintext, and encrypting the plaintext
// with the same clock and rand() sequence must give the container byte for
// byte.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/run/run.h"
#include "tests/golden_manifest.h"
#include "tests/test_support.h"
#include "tests/vec_file.h"

namespace zarvelo {
namespace {

using test::GoldenCase;

std::string Dir() { return test::GoldenDir(); }

std::vector<GoldenCase> ReadManifest() { return test::ReadGoldenManifest(); }

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, DecryptsAndReencryptsByteForByte)
{
    const GoldenCase& c = GetParam();
    const test::Bytes key = test::ReadFile(Dir() + c.keyFile);
    const test::Bytes plain = test::ReadFile(Dir() + c.plainFile);
    const test::Bytes box = test::ReadFile(Dir() + c.cipherFile);
    test::TempDir dir;

    // The key files hold the key text as the original system had it, in Windows-1252.
    const std::string keyText(key.begin(), key.end());
    const std::optional<Algorithm> algorithm = AlgorithmFromName(c.algorithm);
    ASSERT_TRUE(algorithm) << c.algorithm;
    ASSERT_TRUE(RunAlgorithm(*algorithm, Direction::Decrypt, keyText, FileRef::Path(Dir() + c.cipherFile),
                             FileRef::Path(dir / "plain"))
                    .Done());
    EXPECT_EQ(test::ReadFile(dir / "plain"), plain);

    if (c.note.rfind("roundtrip", 0) != 0) return;
    ASSERT_TRUE(algorithm == Algorithm::RC4 || c.time) << "a container without its time";
    test::MsvcRand rand(c.time.value_or(0));
    TransformOptions o;
    o.random = &rand;
    ASSERT_TRUE(RunAlgorithm(*algorithm, Direction::Encrypt, keyText, FileRef::Path(Dir() + c.plainFile),
                             FileRef::Path(dir / "box"), o)
                    .Done());
    EXPECT_EQ(test::ReadFile(dir / "box"), box);
}

// The manifest is read while the tests are being registered, before any test body runs.
INSTANTIATE_TEST_SUITE_P(Vectors, Golden, ::testing::ValuesIn(ReadManifest()),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores. Ids must
                             // still differ after the replacement: "a-b" and "a.b" would both
                             // become "a_b", and duplicate names are refused.
                             std::string name = info.param.id;
                             for (auto& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(GoldenManifest, CoversEveryAlgorithm)
{
    std::set<Algorithm> seen;
    // A name that is not recognized is skipped here; the decryption test above fails on it
    // instead.
    for (const auto& c : ReadManifest())
        if (auto a = AlgorithmFromName(c.algorithm)) seen.insert(*a);
    EXPECT_EQ(seen, std::set<Algorithm>(kAllAlgorithms.begin(), kAllAlgorithms.end()));
}

}  // namespace
}  // namespace zarvelo
