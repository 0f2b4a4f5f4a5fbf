#include <gtest/gtest.h>

#include "core/key/ascii.h"
#include "core/run/path_compare.h"

namespace zarvelo {
namespace {

// The original's path comparison and the program's keyword matching share
// one fold: only ASCII letters ignore case.
TEST(PathTexts, OnlyAsciiLettersIgnoreCase)
{
    for (auto equal : {PathTextsEqual, EqualsIgnoringAsciiCase}) {
        EXPECT_TRUE(equal("", ""));
        EXPECT_TRUE(equal("/Tmp/A.TXT", "/tmp/a.txt"));
        EXPECT_TRUE(equal("AUTO", "auto"));
        EXPECT_FALSE(equal("a.txt", "a.txt "));
        EXPECT_FALSE(equal("\xC3\x84", "\xC3\xA4"));  // Ä and ä differ
        EXPECT_FALSE(equal("\xC4", "\xE4"));          // so do their Windows-1252 bytes
        EXPECT_FALSE(equal("[", "{"));                // 0x5B and 0x7B are no letters
        EXPECT_FALSE(equal("@", "`"));
    }
    static_assert(EqualsIgnoringAsciiCase(".IDEA", ".idea") && AsciiLower('Z') == 'z' && AsciiLower('\xDC') == '\xDC');
}

}  // namespace
}  // namespace zarvelo
