#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "core/key/windows1252.h"

namespace zarvelo {
namespace {

// Windows-1252's bytes 0x80 to 0x9F, written out from the code page's table,
// and the five bytes it leaves without a character standing for the control
// character of the same number, as the original system converts them.
constexpr char32_t kHighCharacters[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
constexpr bool IsHole(unsigned byte) { return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D; }

std::string EncodeUtf8(char32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | c >> 6);
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | c >> 12);
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | c >> 18);
        s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

TEST(Windows1252, EveryByteHasExactlyItsCharacter)
{
    // Every byte from its character, one at a time and all 256 in one text.
    std::string all;
    std::string expected;
    for (unsigned byte = 1; byte < 256; ++byte) {
        const char32_t c = byte >= 0x80 && byte < 0xA0 ? kHighCharacters[byte - 0x80] : byte;
        const auto out = Utf8ToWindows1252(EncodeUtf8(c));
        ASSERT_TRUE(out) << std::hex << byte;
        EXPECT_EQ(*out, std::string(1, static_cast<char>(byte))) << std::hex << byte;
        all += EncodeUtf8(c);
        expected += static_cast<char>(byte);
    }
    EXPECT_EQ(Utf8ToWindows1252(all), expected);
    EXPECT_EQ(Utf8ToWindows1252(std::string_view("a\0b", 3)), std::string("a\0b", 3));
    EXPECT_EQ(Utf8ToWindows1252(""), "");
    EXPECT_EQ(Utf8ToWindows1252("Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x9E\xE2\x82\xAC\xE2\x80\x9C"), "Gr\xFC\xDF" "e \x84\x80\x93");

    // The C1 controls whose bytes hold a character of their own have no
    // byte: U+0080 is not 0x80, which is the euro sign.
    for (char32_t c = 0x80; c < 0xA0; ++c) {
        if (IsHole(c)) continue;
        EXPECT_FALSE(Utf8ToWindows1252(EncodeUtf8(c))) << std::hex << unsigned(c);
    }
}

// The C library's conversion, where it is installed, agrees on the 27 bytes
// it knows (it leaves the five holes unmapped).
TEST(Windows1252, AgreesWithIconvOnTheBytesItMaps)
{
    const iconv_t cd = iconv_open("UTF-8", "WINDOWS-1252");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv has no Windows-1252 here";
    int compared = 0;
    for (unsigned byte = 0x80; byte < 0xA0; ++byte) {
        if (IsHole(byte)) continue;
        char in[1] = {static_cast<char>(byte)};
        char out[8] = {};
        char* inPtr = in;
        char* outPtr = out;
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof out;
        ASSERT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1)) << std::hex << byte;
        const std::string utf8(out, static_cast<std::size_t>(outPtr - out));
        EXPECT_EQ(utf8, EncodeUtf8(kHighCharacters[byte - 0x80])) << std::hex << byte;
        EXPECT_EQ(Utf8ToWindows1252(utf8), std::string(1, in[0])) << std::hex << byte;
        ++compared;
    }
    iconv_close(cd);
    EXPECT_EQ(compared, 27);
}

TEST(Windows1252, RefusesInvalidUtf8AndForeignCharacters)
{
    for (const char* bad : {"\xE4",                          // Latin-1 byte, not UTF-8
                            "\x80",                          // continuation byte alone
                            "\xC3",                          // cut sequence
                            "\xE2\x82",                      // cut sequence
                            "a\xE2\x82" "b",                 // cut sequence inside
                            "\xC1\xA1",                      // overlong 'a'
                            "\xC0\x80",                      // overlong NUL
                            "\xE0\x82\xAC",                  // overlong U+00AC
                            "\xF0\x80\x82\xAC",              // overlong U+00AC
                            "\xED\xA0\x80",                  // surrogate U+D800
                            "\xED\xBF\xBF",                  // surrogate U+DFFF
                            "\xF4\x90\x80\x80",              // above U+10FFFF
                            "\xF8\x88\x80\x80\x80",          // five-byte form
                            "\xFF",                          // never in UTF-8
                            "\xC2\x80",                      // U+0080, a C1 control
                            "\xCE\xA9",                      // Ω
                            "\xE6\x97\xA5",                  // 日
                            "\xEF\xBF\xBF",                  // noncharacter U+FFFF
                            "\xF0\x9F\x94\x91",              // a key emoji
                            "\xF3\xA0\x80\x81",              // tag U+E0001
                            "\xF3\xA0\x81\xBF",              // cancel tag U+E007F
                            "ab\xF3\xA0\x80\xB0" "c"}) {     // "ab", tag digit zero, "c"
        EXPECT_FALSE(Utf8ToWindows1252(bad)) << testing::PrintToString(std::string(bad));
    }
}

// A found key is shown as UTF-8: every byte back to its character, and the
// way into a caller's buffer takes the same bytes or, not fitting, none.
TEST(Windows1252, BytesGoBackToTheirCharacters)
{
    std::string all;
    std::string expected;
    for (unsigned byte = 1; byte < 256; ++byte) {
        const char32_t c = byte >= 0x80 && byte < 0xA0 ? kHighCharacters[byte - 0x80] : byte;
        all += static_cast<char>(byte);
        expected += EncodeUtf8(c);
    }
    EXPECT_EQ(Windows1252ToUtf8(all), expected);
    EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(all)), all);

    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(Utf8ToWindows1252("Gr\xC3\xBC\xC3\x9F", std::span(out, 3)), std::nullopt);
    EXPECT_EQ(std::string(out, 4), "xxxx");
    EXPECT_EQ(Utf8ToWindows1252("Gr\xC3\xBC\xC3\x9F", std::span(out, 4)), 4u);
    EXPECT_EQ(std::string(out, 4), "Gr\xFC\xDF");
    EXPECT_EQ(Utf8ToWindows1252("\xE2\x82", std::span(out, 4)), std::nullopt);
}

}  // namespace
}  // namespace zarvelo
