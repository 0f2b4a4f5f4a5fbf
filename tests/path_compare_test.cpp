#include <gtest/gtest.h>

#include "core/run/path_compare.h"

namespace zarvelo {
namespace {

TEST(PathTexts, OnlyAsciiLettersIgnoreCase)
{
    EXPECT_TRUE(PathTextsEqual("", ""));
    EXPECT_TRUE(PathTextsEqual("/Tmp/A.TXT", "/tmp/a.txt"));
    EXPECT_FALSE(PathTextsEqual("a.txt", "a.txt "));
    EXPECT_FALSE(PathTextsEqual("\xC3\x84", "\xC3\xA4"));  // Ä and ä differ
    EXPECT_FALSE(PathTextsEqual("[", "{"));               // 0x5B and 0x7B are no letters
    EXPECT_FALSE(PathTextsEqual("@", "`"));
}

}  // namespace
}  // namespace zarvelo
