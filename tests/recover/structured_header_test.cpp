// The headers that a search takes as proof of random-looking content: real
// ones pass, random bytes behind the same three or four signature bytes do
// not, which the judge of identify alone would let through.

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "recover/structured_header.h"

namespace zarvelo::recover {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_view_literals;

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes Random(std::size_t n, std::mt19937& rng)
{
    Bytes b(n);
    for (auto& c : b) c = std::uint8_t(rng());
    return b;
}

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A gzip member as gzip writes it: the header with a name, then deflate.
Bytes Gzip(const Bytes& data)
{
    Bytes out = B("\x1F\x8B\x08\x08\x5C\x3E\x6E\x65\x00\x03" "bericht.txt\0"sv);
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes deflated(compressBound(uLong(data.size())) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = deflated.data();
    z.avail_out = uInt(deflated.size());
    deflate(&z, Z_FINISH);
    deflated.resize(z.total_out);
    deflateEnd(&z);
    return Cat(out, deflated);
}

TEST(StructuredHeader, PassesRealHeaders)
{
    std::mt19937 rng(1);
    std::string text;
    for (int i = 0; i < 200; ++i) text += "Zeile " + std::to_string(i) + ": Sehr geehrte Damen und Herren\n";
    const std::pair<const char*, Bytes> headers[] = {
        {"gzip", Gzip(Bytes(text.begin(), text.end()))},
        {"bzip2", Cat(B("BZh91AY&SY\x8E\xA1\x2C\x7B"sv), Random(1000, rng))},
        {"empty bzip2", B("BZh9\x17\x72\x45\x38\x50\x90\0\0\0\0"sv)},
        {"ZIP", Cat(B("PK\x03\x04\x14\0\x08\0\x08\0\xA5\x8B\x6E\x57\x91\xC2\x3A\x1D\x44\x01\0\0\xF0\x02\0\0\x0B\0\x1C\0"
                      "bericht.odt"sv),
                    Random(1000, rng))},
        {"JPEG JFIF", Cat(B("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\x01\0H\0H\0\0"sv), Random(1000, rng))},
        {"JPEG segments",
         Cat(B("\xFF\xD8\xFF\xDB\0\x04\x01\x02\xFF\xC4\0\x03\x05\xFF\xC0\0\x02\xFF\xDA"sv), Random(1000, rng))},
        {"PNG", Cat(B("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x01\x2C"sv), Random(1000, rng))},
        {"MP4", Cat(B("\0\0\0\x20" "ftypisom\0\0\x02\0"sv), Random(1000, rng))},
        {"MP3 with ID3", Cat(B("ID3\x03\0\0\0\0\x1F\x76"sv), Random(1000, rng))},
        {"FLAC", Cat(B("fLaC\0\0\0\x22\x12\0"sv), Random(1000, rng))},
        {"WebP", Cat(B("RIFF\x24\x08\x01\x00WEBPVP8 "sv), Random(1000, rng))},
        {"Ogg", Cat(B("OggS\0\x02\0\0\0\0\0\0\0\0"sv), Random(1000, rng))},
        {"7z", Cat(B("7z\xBC\xAF\x27\x1C\0\x04"sv), Random(1000, rng))},
        {"xz", Cat(B("\xFD" "7zXZ\0\0\x04\xE6\xD6\xB4\x46"sv), Random(1000, rng))},
        {"WebM", Cat(B("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\xF7\x81\x01"sv), Random(1000, rng))},
    };
    for (const auto& [what, b] : headers) EXPECT_TRUE(StructuredHeader(b)) << what;
}

// The signatures libmagic knows these formats by, then random bytes: what
// a wrong key makes one candidate in some millions.
TEST(StructuredHeader, RefusesSignaturesFollowedByRandomBytes)
{
    std::mt19937 rng(2);
    const std::string_view prefixes[] = {"\x1F\x8B\x08"sv, "BZh9"sv, "PK\x03\x04"sv, "\xFF\xD8\xFF"sv, "ID3"sv,
                                         "RIFF"sv, "fLaC"sv, "\x1A\x45\xDF\xA3"sv, "OggS"sv};
    for (const auto prefix : prefixes) {
        int passed = 0;
        for (int i = 0; i < 20000; ++i) passed += StructuredHeader(Cat(B(prefix), Random(2048, rng)));
        EXPECT_EQ(passed, 0) << testing::PrintToString(std::string(prefix));
    }
}

}  // namespace
}  // namespace zarvelo::recover
