/*
 * Pins down two text rules of the core: which UTF-8 strings convert to Windows-1252, and when two
 * path texts count as equal. Utf8ToWindows1252 returns an optional, and both broken UTF-8 and
 * characters without a Windows-1252 byte give none.
 */
#include <gtest/gtest.h>

#include "core/text.h"

namespace zarvelo {
namespace {

TEST(Windows1252, ConvertsWhatTheOriginalCouldType)
{
    struct Case {
        const char* utf8;
        const char* expected;
    };
    // Some literals are split because a hex escape takes every hex digit that follows: "\x9Fe"
    // would be one escape.
    const Case cases[] = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"\xC3\xA4", "\xE4"},                              // ä
        {"\xE2\x82\xAC", "\x80"},                          // €
        {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xFC\xDF" "e"},      // Grüße
        {"\xE2\x80\x9E\xE2\x80\x9C", "\x84\x93"},          // „“
    };
    for (const auto& c : cases) {
        const auto out = Utf8ToWindows1252(c.utf8);
        ASSERT_TRUE(out) << c.utf8;
        EXPECT_EQ(*out, c.expected) << c.utf8;
    }
}

TEST(Windows1252, RefusesInvalidUtf8AndForeignCharacters)
{
    for (const char* bad : {"\xE4",                  // Latin-1 byte, not UTF-8
                            "\xC3",                  // cut sequence
                            "\xE2\x82",              // cut sequence
                            "\xCE\xA9",              // Ω
                            "\xE6\x97\xA5",          // 日
                            "\xF0\x9F\x94\x91"}) {   // a key emoji
        EXPECT_FALSE(Utf8ToWindows1252(bad)) << bad;
    }
}

TEST(PathTexts, OnlyAsciiLettersIgnoreCase)
{
    EXPECT_TRUE(PathTextsEqual("", ""));
    EXPECT_TRUE(PathTextsEqual("/Tmp/A.TXT", "/tmp/a.txt"));
    EXPECT_FALSE(PathTextsEqual("a.txt", "a.txt "));
    EXPECT_FALSE(PathTextsEqual("\xC3\x84", "\xC3\xA4"));  // Ä and ä differ
    // These pairs differ only in bit 0x20, just as 'A' and 'a' do, so folding by that bit alone
    // would make them equal.
    EXPECT_FALSE(PathTextsEqual("[", "{"));               // 0x5B and 0x7B are no letters
    EXPECT_FALSE(PathTextsEqual("@", "`"));
}

}  // namespace
}  // namespace zarvelo
