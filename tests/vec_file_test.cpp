// The vector files' reader: what a section means is fixed, so a file that
// says anything else is refused rather than read as some other claim.

#include "tests/vec_file.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace zarvelo::test {
namespace {

// Feeds the text to the stream overload under the name fixture.vec, so the expected line numbers
// count from the first line of the literal.
std::vector<VecRecord> Read(const std::string& text)
{
    std::istringstream in(text);
    return ReadVecFile(in, "fixture.vec");
}

// A section holds until the next header: the second record follows a blank line and a comment and
// still belongs to [Zarvelo]. The [Published] header ends that record without a blank line between
// them.
TEST(VecFile, ReadsEachSectionWithItsFields)
{
    const auto records = Read(
        "# source\n"
        "[Zarvelo]\n"
        "Key = 0102\nIn = A0A1\nOut = b0b1\n"
        "\n"
        "# another source, same claim\n"
        "Key = 03\nIn = A2\nOut = B2\n"
        "[Published]\n"
        "Key = 04\nIn = A3\nOut = B3\n"
        "\n"
        "[Keystream]\n"
        "Key = 05\nOffset = 240\nOut = B4\n");
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].section, VecSection::Zarvelo);
    EXPECT_EQ(records[0].line, 3);
    EXPECT_EQ(ToHex(records[0].key), "0102");
    EXPECT_EQ(ToHex(records[0].in), "A0A1");
    // The text has b0b1; hex is read in either case and ToHex writes capitals.
    EXPECT_EQ(ToHex(records[0].out), "B0B1");
    EXPECT_EQ(records[1].section, VecSection::Zarvelo);
    EXPECT_EQ(ToHex(records[1].key), "03");
    EXPECT_EQ(records[2].section, VecSection::Published);
    EXPECT_EQ(records[2].Where(), "fixture.vec:12 [Published]");
    EXPECT_EQ(records[3].section, VecSection::Keystream);
    EXPECT_EQ(records[3].offset, 240u);
    EXPECT_EQ(ToHex(records[3].out), "B4");
}

TEST(VecFile, RefusesWhatNoSectionClaims)
{
    struct Case {
        const char* text;
        const char* why;  // part of the message, which also names the line
    };
    const Case cases[] = {
        {"[Golden]\nKey = 00\nIn = 00\nOut = 00\n", "fixture.vec:1: unknown section [Golden]"},
        {"[Zarvelo]\nKey = 00\nIn = 00\nOut = 00\n\n[zarvelo]\nKey = 00\nIn = 00\nOut = 00\n",
         ":6: unknown section [zarvelo]"},
        {"Key = 00\nIn = 00\nOut = 00\n", ":1: record outside a section"},
        {"[Zarvelo]\nKey = 00\nIn = 00\nOut = 00\nIV = 00\n", ":5: field IV does not belong in [Zarvelo]"},
        {"[Zarvelo]\nKey = 00\nOffset = 0\nOut = 00\n", ":3: field Offset does not belong in [Zarvelo]"},
        {"[Keystream]\nKey = 00\nIn = 00\nOut = 00\n", ":3: field In does not belong in [Keystream]"},
        {"[Zarvelo]\nKey = 00\nIn = 00\n", ":2: record has no field Out"},
        {"[Published]\nKey = 00\nIn = 00\nIn = 01\nOut = 00\n", ":4: field In given twice"},
        {"[Zarvelo]\nKey = 00\nIn = 0G\nOut = 00\n", ":3: not hex"},
        {"[Zarvelo]\nKey = 000\nIn = 00\nOut = 00\n", ":2: odd number of hex digits"},
        {"[Keystream]\nKey = 00\nOffset = -16\nOut = 00\n", ":3: not a decimal number"},
        {"[Zarvelo]\nKey 00\n", ":2: no '='"},
        {"# only a comment\n[Zarvelo]\n", "no records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            Read(c.text);
            // Reached only if Read returns. The failure is not fatal, so the remaining cases still
            // run.
            ADD_FAILURE() << "read without complaint";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
    }
}

// The failures the driver reports for a cipher, caught instead of failing this test.
std::vector<std::string> FailuresOf(const VecCipher& cipher)
{
    // Must outlive the reporter, which writes into it through a pointer.
    testing::TestPartResultArray results;
    {
        // Takes the place of the current thread's reporter until the inner scope ends, so the
        // failures of CheckVecFile land in results and later expectations report normally again.
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        CheckVecFile(cipher);
    }
    std::vector<std::string> messages;
    for (int i = 0; i < results.size(); ++i) messages.push_back(results.GetTestPartResult(i).message());
    return messages;
}

int Count(const std::vector<std::string>& messages, const std::string& part)
{
    int n = 0;
    // Adds 1 per message that contains the part, however often it occurs there.
    for (const auto& m : messages) n += m.find(part) != std::string::npos;
    return n;
}

// Fails a vector in either direction whenever its In and Out differ.
const VecTransform kUnchanged = [](const Bytes&, const Bytes& in) { return in; };

// A cipher that changes nothing fails every record of the file, each where it stands.
TEST(VecFile, DriverFailsEveryRecordOfAWrongCipher)
{
    // The sizes stay 0, which makes this a stream cipher with keys of any length.
    const auto failures = FailuresOf({.file = "rc4.vec", .encrypt = kUnchanged, .decrypt = kUnchanged});
    const auto records = ReadVecFile("rc4.vec");
    for (const auto& v : records) EXPECT_GT(Count(failures, v.Where()), 0) << v.Where();
    // The loop above would pass for a section without records; these two checks require failures
    // from both.
    EXPECT_GT(Count(failures, "[Keystream]"), 0);
    EXPECT_GT(Count(failures, "[Zarvelo]"), 0);
}

// Counts from the file itself, so the expected numbers follow when vectors are added.
int RecordsIn(const std::string& file, VecSection section)
{
    int n = 0;
    for (const auto& v : ReadVecFile(file)) n += v.section == section;
    return n;
}

TEST(VecFile, DriverFailsSectionsTheCipherCannotTake)
{
    // idea.vec holds [Published] records, and this cipher has no published form.
    const auto noPublished = FailuresOf(
        {.file = "idea.vec", .keySize = 16, .blockSize = 8, .encrypt = kUnchanged, .decrypt = kUnchanged});
    // Equality asks for exactly one such message per [Published] record.
    EXPECT_EQ(Count(noPublished, "the suite has no published form"), RecordsIn("idea.vec", VecSection::Published));
    // rc4.vec's [Keystream] records given to a block cipher that takes other keys.
    const auto blockCipher = FailuresOf(
        {.file = "rc4.vec", .keySize = 8, .blockSize = 8, .encrypt = kUnchanged, .decrypt = kUnchanged});
    EXPECT_EQ(Count(blockCipher, "a keystream needs a stream cipher"), RecordsIn("rc4.vec", VecSection::Keystream));
    // The cipher takes 8-byte keys, so a 5-byte key in the file has to be reported by its length.
    EXPECT_GT(Count(blockCipher, "key of 5 bytes"), 0);
}

}  // namespace
}  // namespace zarvelo::test
