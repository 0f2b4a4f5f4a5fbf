#include "recover/structured_header.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace zarvelo::recover {

namespace {

using namespace std::string_view_literals;
using Bytes = std::span<const std::uint8_t>;

bool At(Bytes b, std::size_t offset, std::string_view s)
{
    return offset + s.size() <= b.size() &&
           std::equal(s.begin(), s.end(), b.begin() + std::ptrdiff_t(offset),
                      [](char x, std::uint8_t y) { return std::uint8_t(x) == y; });
}

std::uint32_t Le16(Bytes b, std::size_t at) { return b[at] | std::uint32_t(b[at + 1]) << 8; }
std::uint32_t Be16(Bytes b, std::size_t at) { return std::uint32_t(b[at]) << 8 | b[at + 1]; }
std::uint32_t Be32(Bytes b, std::size_t at) { return Be16(b, at) << 16 | Be16(b, at + 2); }

// A raw deflate stream that inflates: to its end, or through 64 bytes of
// output and all of the input there is. Random bits fail within a few
// bytes: a reserved block type, a stored block's length against its
// complement, codes that do not form a tree, a distance before the start.
bool Inflates(Bytes data)
{
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    std::array<std::uint8_t, 16384> out;
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    int status = Z_OK;
    while (status == Z_OK && z.avail_in > 0) {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        status = inflate(&z, Z_NO_FLUSH);
    }
    const bool sound = status == Z_STREAM_END || ((status == Z_OK || status == Z_BUF_ERROR) && z.total_out >= 64);
    inflateEnd(&z);
    return sound;
}

bool Gzip(Bytes b)
{
    if (!At(b, 0, "\x1F\x8B\x08"sv) || b.size() < 10) return false;
    const std::uint8_t flags = b[3];
    if ((flags & 0xE0) != 0 || (b[8] != 0 && b[8] != 2 && b[8] != 4) || (b[9] > 13 && b[9] != 255)) return false;
    std::size_t at = 10;
    if (flags & 4) {
        if (at + 2 > b.size()) return false;
        at += 2 + Le16(b, at);
    }
    for (const int field : {8, 16}) {  // the name and the comment, each ended by a zero byte
        if (!(flags & field)) continue;
        while (at < b.size() && b[at] != 0) {
            if (b[at] < 0x20) return false;
            ++at;
        }
        ++at;
    }
    if (flags & 2) at += 2;
    return at < b.size() && Inflates(b.subspan(at));
}

bool Zip(Bytes b)
{
    if (!At(b, 0, "PK\x03\x04"sv) || b.size() < 31) return false;
    const std::uint32_t method = Le16(b, 8);
    constexpr std::array<std::uint32_t, 9> kMethods = {0, 8, 9, 12, 14, 93, 95, 98, 99};
    const std::uint32_t nameLength = Le16(b, 26);
    if (b[4] > 63 || b[5] != 0 || std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end() ||
        nameLength == 0 || nameLength > 1024)
        return false;
    const std::size_t end = std::min<std::size_t>(b.size(), 30 + nameLength);
    return std::none_of(b.begin() + 30, b.begin() + std::ptrdiff_t(end),
                        [](std::uint8_t c) { return c < 0x20 || c == 0x7F; });
}

bool Bzip2(Bytes b)
{
    return At(b, 0, "BZh"sv) && b.size() >= 10 && b[3] >= '1' && b[3] <= '9' &&
           (At(b, 4, "\x31\x41\x59\x26\x53\x59"sv) || At(b, 4, "\x17\x72\x45\x38\x50\x90"sv));
}

// SOI, then segments, each a marker and a length that leads to the next
// marker: three of them, or an APP0 or APP1 that names JFIF or Exif.
bool Jpeg(Bytes b)
{
    if (!At(b, 0, "\xFF\xD8\xFF"sv)) return false;
    std::size_t at = 2;
    for (int segments = 0;; ++segments) {
        if (segments >= 3) return true;
        if (at + 4 > b.size() || b[at] != 0xFF) return false;
        const std::uint8_t m = b[at + 1];
        const bool known =
            (m >= 0xC0 && m <= 0xCF && m != 0xC8) || m == 0xDB || m == 0xDD || (m >= 0xE0 && m <= 0xEF) || m == 0xFE;
        const std::uint32_t length = Be16(b, at + 2);
        if (!known || length < 2) return false;
        if (segments == 0 && ((m == 0xE0 && At(b, at + 4, "JFIF\0"sv)) || (m == 0xE1 && At(b, at + 4, "Exif\0\0"sv))))
            return true;
        at += 2 + length;
    }
}

bool Mp4(Bytes b)
{
    if (!At(b, 4, "ftyp"sv) || b.size() < 12) return false;
    const std::uint32_t box = Be32(b, 0);
    return box >= 8 && box <= 256 && std::all_of(b.begin() + 8, b.begin() + 12, [](std::uint8_t c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ';
           });
}

bool Id3(Bytes b)
{
    return At(b, 0, "ID3"sv) && b.size() >= 10 && b[3] >= 2 && b[3] <= 4 && b[4] == 0 && (b[5] & 0x0F) == 0 &&
           std::all_of(b.begin() + 6, b.begin() + 10, [](std::uint8_t c) { return c < 0x80; });
}

bool Riff(Bytes b)
{
    if (!At(b, 0, "RIFF"sv)) return false;
    for (const std::string_view form : {"WAVE"sv, "AVI "sv, "WEBP"sv, "RMID"sv, "ACON"sv, "CDDA"sv})
        if (At(b, 8, form)) return true;
    return false;
}

bool Matroska(Bytes b)
{
    if (!At(b, 0, "\x1A\x45\xDF\xA3"sv)) return false;
    for (std::size_t at = 4; at + 4 <= std::min<std::size_t>(b.size(), 16); ++at)
        if (At(b, at, "\x42\x86\x81\x01"sv)) return true;
    return false;
}

// Signatures of six bytes and more, taken as they are.
constexpr std::string_view kLongSignatures[] = {
    "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"sv,
    "GIF87a"sv,
    "GIF89a"sv,
    "7z\xBC\xAF\x27\x1C\0"sv,
    "\xFD" "7zXZ\0\0"sv,
    "Rar!\x1A\x07\x00"sv,
    "Rar!\x1A\x07\x01\x00"sv,
    "MSCF\0\0\0\0"sv,
    "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv,
    "OggS\0\x02\0\0\0\0\0\0\0\0"sv,  // the first page: its granule position is 0
};

}  // namespace

bool StructuredHeader(std::span<const std::uint8_t> bytes)
{
    for (const std::string_view s : kLongSignatures)
        if (At(bytes, 0, s)) return true;
    if (At(bytes, 0, "fLaC"sv) && bytes.size() >= 8 && (bytes[4] & 0x7F) == 0 && At(bytes, 5, "\0\0\x22"sv))
        return true;
    return Gzip(bytes) || Zip(bytes) || Bzip2(bytes) || Jpeg(bytes) || Mp4(bytes) || Id3(bytes) || Riff(bytes) ||
           Matroska(bytes);
}

}  // namespace zarvelo::recover
