// The target's name below -t DIR for each source name, in both directions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/batch.h"

namespace zarvelo::cli {
namespace {

struct NameCase {
    std::string source;
    Direction direction;
    Algorithm algorithm;
    std::string target;
};

const std::vector<NameCase> kNames = {
    {"bericht.pdf", Direction::Encrypt, Algorithm::IDEA, "bericht.pdf.idea"},
    {"akten/2019/a.txt", Direction::Encrypt, Algorithm::Loki91, "akten/2019/a.txt.loki91"},
    {"a.idea", Direction::Encrypt, Algorithm::IDEA, "a.idea.idea"},
    {".idea", Direction::Encrypt, Algorithm::IDEA, ".idea.idea"},
    {"bericht.pdf.idea", Direction::Decrypt, Algorithm::IDEA, "bericht.pdf"},
    {"akten/2019/a.txt.rc4", Direction::Decrypt, Algorithm::RC4, "akten/2019/a.txt"},
    {"a.txt.idea.idea", Direction::Decrypt, Algorithm::IDEA, "a.txt.idea"},
    // The ending in any case of its ASCII letters, as paths compare.
    {"BILANZ.ODS.GOST", Direction::Decrypt, Algorithm::GOST, "BILANZ.ODS"},
    {"a.Blowfish", Direction::Decrypt, Algorithm::Blowfish, "a"},
    // Another algorithm's ending, or none, stays.
    {"a.txt.loki91", Direction::Decrypt, Algorithm::RC4, "a.txt.loki91"},
    {"a.txt", Direction::Decrypt, Algorithm::DES, "a.txt"},
    {"ades", Direction::Decrypt, Algorithm::DES, "ades"},
    {"des", Direction::Decrypt, Algorithm::DES, "des"},
    {"a.des/b", Direction::Decrypt, Algorithm::DES, "a.des/b"},
    // Names the ending is all of, or that it would leave as "." or "..":
    // the target would be DIR or a folder in it.
    {".idea", Direction::Decrypt, Algorithm::IDEA, ".idea"},
    {"akten/.idea", Direction::Decrypt, Algorithm::IDEA, "akten/.idea"},
    {"..idea", Direction::Decrypt, Algorithm::IDEA, "..idea"},
    {"akten/..rc4", Direction::Decrypt, Algorithm::RC4, "akten/..rc4"},
    {"...gost", Direction::Decrypt, Algorithm::GOST, "...gost"},
    {"....gost", Direction::Decrypt, Algorithm::GOST, "..."},
    {"a..idea", Direction::Decrypt, Algorithm::IDEA, "a."},
};

TEST(BatchTargetName, AppendsOrRemovesTheAlgorithmsEnding)
{
    for (const NameCase& c : kNames)
        EXPECT_EQ(BatchTargetName(c.source, c.direction, c.algorithm), c.target)
            << c.source << (c.direction == Direction::Encrypt ? " encrypted" : " decrypted");
}

}  // namespace
}  // namespace zarvelo::cli
