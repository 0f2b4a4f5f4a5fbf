// The cheap test of a content's first bytes: it passes the starts of real
// files, what passes on 32 bytes passes on 16, and random bytes rarely pass.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "recover/content_filter.h"

namespace zarvelo::recover {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

bool Plausible(const Bytes& b, std::size_t n) { return PlausibleStart({b.data(), std::min(n, b.size())}); }

// The first 32 bytes of files of many kinds, as their formats lay them out.
TEST(ContentFilter, PassesTheStartsOfRealFiles)
{
    using namespace std::string_view_literals;
    const std::pair<const char*, Bytes> starts[] = {
        {"German UTF-8", B("Sehr geehrte Frau M\xC3\xBCller, anbei die Unterlagen")},
        {"German Windows-1252", B("\xDC" "ber die Gr\xF6\xDF" "e der \xC4pfel in K\xF6ln und M\xFCnchen")},
        {"UTF-8 with mark", B("\xEF\xBB\xBF" "Liebe Gr\xC3\xBC\xC3\x9F" "e aus Hamburg, euer Jan")},
        {"Cyrillic UTF-8",
         B("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8"
           "\xD1\x80! \xD0\x9A\xD0\xB0\xD0\xBA \xD0\xB4\xD0\xB5\xD0\xBB\xD0\xB0?")},
        {"C source", B("#include <stdio.h>\r\n\tint main(void) { return 0; }")},
        {"HTML", B("<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=")},
        {"ANSI escape", B("\x1B[1mFett\x1B[0m und normal, dann weiter im Text hier")},
        {"UTF-16LE with mark", B("\xFF\xFE" "H\0a\0l\0l\0o\0 \0W\0e\0l\0t\0!\0 \0W\0i\0e\0 \0"sv)},
        {"UTF-16LE Cyrillic",
         B("\xFF\xFE\x1F\x04\x40\x04\x38\x04\x32\x04\x35\x04\x42\x04\x2C\x00"
           "\x20\x00\x3C\x04\x38\x04\x40\x04\x21\x00\x20\x00\x1A\x04\x30\x04"sv)},
        {"UTF-16BE without mark", B("\0H\0a\0l\0l\0o\0 \0W\0e\0l\0t\0!\0 \0W\0i\0e\0 \0g\0e"sv)},
        {"PNG", B("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\x01\x2C\0\0\0\xC8\x08\x02\0\0\0\x8C\xB2\x17\xFF"sv)},
        {"JPEG JFIF",
         B("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\x01\0H\0H\0\0\xFF\xDB\0C\0\x08\x06\x06\x07\x06\x05\x08"sv)},
        {"JPEG Exif", B("\xFF\xD8\xFF\xE1\x1F\xFE" "Exif\0\0II*\0\x08\0\0\0\x0C\0\x0F\x01\x02\0\x06\0\0\0\x9E\0"sv)},
        {"ZIP",
         B("PK\x03\x04\x14\0\x08\0\x08\0\xA5\x8B\x6E\x57\x91\xC2\x3A\x1D\x44\x01\0\0\xF0\x02\0\0\x08\0\x1C\0"
           "akten.db"sv)},
        {"gzip",
         B("\x1F\x8B\x08\x08\x5C\x3E\x6E\x65\x02\x03"
           "daten.tar\0\xEC\x7D\x69\x93\xA3\xC8\x91\xE6\xB7\xD1\xCA\x5A\x48"sv)},
        {"PDF", B("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog /Pages")},
        {"ELF", B("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0\x60\x61\0\0\0\0\0\0"sv)},
        {"Office 97", B("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0>\0\x03\0\xFE\xFF\x09\0"sv)},
        {"SQLite", B("SQLite format 3\0\x10\0\x01\x01\0@  \0\0\0\x05\0\0\0\x04"sv)},
        {"BMP", B("BM\x36\x10\x0E\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x80\x02\0\0\xE0\x01\0\0\x01\0\x18\0\0\0"sv)},
        {"WAV", B("RIFF\x24\x08\x01\x00WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xAC\0\0\x10\xB1\x02\0"sv)},
        {"MP4", B("\0\0\0\x20" "ftypisom\0\0\x02\0isomiso2avc1mp41\0\0\x08\x6D"sv)},
        {"7z", B("7z\xBC\xAF\x27\x1C\0\x04\x8D\x9B\xD5\x0F\x1A\x25\x0B\0\0\0\0\0\x62\0\0\0\0\0\0\0\xE2\x6E\x21\x3B"sv)},
        {"xz",
         B("\xFD" "7zXZ\0\0\x04\xE6\xD6\xB4\x46\x02\0\x21\x01\x16\0\0\0"
           "\x74\x2F\xE5\xA3\xE0\x1F\xFF\x0B\x5D\0\x39\x4A"sv)},
        {"bzip2",
         B("BZh91AY&SY\x8E\xA1\x2C\x7B\x01\xF3\x4E\x5F\x80\x40\x40\x7F\xF0\x80\x3C\xA1\xD2\x10\x20\x7D\x99\x2E")},
        {"tar", B("akten/bericht.txt\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"sv)},
    };
    for (const auto& [what, start] : starts) {
        EXPECT_GE(start.size(), 32u) << what;
        EXPECT_TRUE(Plausible(start, 16)) << what;
        EXPECT_TRUE(Plausible(start, 24)) << what;
        EXPECT_TRUE(Plausible(start, 32)) << what;
    }
}

// The search tests 16 bytes before it decrypts more: nothing that passes
// on more may fail on the first 16. Inputs drawn near the edges of every
// branch: mostly ASCII, zeros here and there, control bytes, UTF-8.
TEST(ContentFilter, PassingOnMoreBytesPassesOnTheFirst16)
{
    std::mt19937 rng(28);
    const Bytes alphabet = B(std::string("\0\0\x01\x1B\x81\xC3\xA4\xE2\x82\xAC\xFF\t\n", 13) + "abcdefgh ABCD.,");
    int passed = 0;
    for (int i = 0; i < 200000; ++i) {
        Bytes b(32);
        const int mix = i % 4;
        for (auto& c : b) c = mix == 0 ? std::uint8_t(rng()) : alphabet[rng() % (mix == 1 ? 13 : alphabet.size())];
        for (const std::size_t n : {24u, 32u}) {
            if (!Plausible(b, n)) continue;
            ++passed;
            ASSERT_TRUE(Plausible(b, 16)) << "passes on " << n << " bytes, not on 16: input " << i;
        }
    }
    EXPECT_GT(passed, 1000);  // the property was put to the test
}

// Wrong keys' plaintexts look random; few of them may go on to the costly
// tests. Measured with a fixed seed, so the bound holds every run.
TEST(ContentFilter, RandomBytesRarelyPass)
{
    std::mt19937 rng(7);
    constexpr int kTrials = 1000000;
    int on16 = 0, on32 = 0;
    Bytes b(32);
    for (int i = 0; i < kTrials; ++i) {
        for (auto& c : b) c = std::uint8_t(rng());
        on16 += Plausible(b, 16);
        on32 += Plausible(b, 32);
    }
    EXPECT_LT(on16, kTrials / 30) << "16 bytes";
    EXPECT_LT(on32, kTrials / 3000) << "32 bytes";
}

TEST(ContentFilter, KnownSignaturesAtTheirOffsets)
{
    EXPECT_TRUE(HasKnownSignature(B("PK\x03\x04xyz")));
    EXPECT_TRUE(HasKnownSignature(B(std::string("\0\0\0\x18" "ftypmp42", 12))));
    EXPECT_FALSE(HasKnownSignature(B("ftypmp42")));
    EXPECT_FALSE(HasKnownSignature(B("PK\x03")));
    EXPECT_FALSE(HasKnownSignature(B("xPK\x03\x04")));
}

}  // namespace
}  // namespace zarvelo::recover
