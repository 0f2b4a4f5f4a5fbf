#include "recover/content_filter.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace zarvelo::recover {

namespace {

struct Signature {
    std::size_t offset;
    std::string_view bytes;
};

using namespace std::string_view_literals;

// Formats that libmagic knows by these bytes and whose next bytes may hold
// no zero byte: archives and compressed streams, images, audio and video,
// office and database files, executables, UTF-16 text with a byte-order
// mark. Three bytes at least, but for the marks, which random bytes match
// once in 65536 times. None reaches past byte 16.
constexpr Signature kSignatures[] = {
    {0, "PK\x03\x04"sv},          {0, "PK\x05\x06"sv},        {0, "PK\x07\x08"sv},
    {0, "\x1F\x8B\x08"sv},        {0, "BZh"sv},               {0, "\xFD" "7zXZ\x00"sv},
    {0, "\x28\xB5\x2F\xFD"sv},    {0, "\x04\x22\x4D\x18"sv},  {0, "7z\xBC\xAF\x27\x1C"sv},
    {0, "Rar!\x1A\x07"sv},        {0, "MSCF"sv},              {0, "LZIP"sv},
    {0, "xar!"sv},                {0, "\xED\xAB\xEE\xDB"sv},  {0, "\xFF\xD8\xFF"sv},
    {0, "\x89PNG\r\n\x1A\n"sv},   {0, "GIF87a"sv},            {0, "GIF89a"sv},
    {0, "RIFF"sv},                {0, "FORM"sv},              {0, "ID3"sv},
    {0, "OggS"sv},                {0, "fLaC"sv},              {4, "ftyp"sv},
    {0, "\x1A\x45\xDF\xA3"sv},    {0, "FLV\x01"sv},           {0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11"sv},
    {0, "%PDF-"sv},               {0, "II*\x00"sv},           {0, "MM\x00*"sv},
    {0, "\x7F" "ELF"sv},          {0, "\xCA\xFE\xBA\xBE"sv},  {0, "\xCF\xFA\xED\xFE"sv},
    {0, "\xCE\xFA\xED\xFE"sv},    {0, "SQLite format 3\x00"sv}, {0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv},
    {0, "\x89HDF"sv},             {0, "wOFF"sv},              {0, "wOF2"sv},
    {0, "OTTO"sv},                {0, "\x03\xD9\xA2\x9A"sv},  {0, "AES\x02"sv},
    {0, "\xFF\xFE"sv},            {0, "\xFE\xFF"sv},
};

constexpr bool IsControl(std::uint8_t c)
{
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F;
}

constexpr bool IsAsciiText(std::uint8_t c)
{
    return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The five bytes Windows-1252 leaves without a character.
constexpr bool IsUnassigned(std::uint8_t c) { return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D; }

// Valid UTF-8, where the last sequence may be cut by the end of the bytes.
bool IsUtf8Start(std::span<const std::uint8_t> b)
{
    for (std::size_t i = 0; i < b.size();) {
        const std::uint8_t c = b[i];
        std::size_t n;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
        else return false;
        for (std::size_t k = 1; k < n; ++k) {
            if (i + k >= b.size()) return true;
            if ((b[i + k] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (b[i + k] & 0x3F);
            // Overlong forms and surrogates are decided by the second byte.
            if (k == 1 && ((n == 3 && cp < 0x20) || (n == 3 && cp >= 0x360 && cp < 0x380) || (n == 4 && cp < 0x10) ||
                           (n == 4 && cp > 0x10F)))
                return false;
        }
        i += n;
    }
    return true;
}


bool Matches(const Signature& s, std::span<const std::uint8_t> bytes)
{
    return s.offset + s.bytes.size() <= bytes.size() &&
           std::equal(s.bytes.begin(), s.bytes.end(), bytes.begin() + std::ptrdiff_t(s.offset),
                      [](char a, std::uint8_t b) { return std::uint8_t(a) == b; });
}

}  // namespace

bool HasKnownSignature(std::span<const std::uint8_t> bytes)
{
    return std::any_of(std::begin(kSignatures), std::end(kSignatures),
                       [&](const Signature& s) { return Matches(s, bytes); });
}

namespace {


// Each byte's classes as a count to add, one class a byte of the word, so
// that one pass of additions counts them all (this runs for every second
// candidate of a search).
constexpr std::array<std::uint32_t, 256> kByteClasses = [] {
    std::array<std::uint32_t, 256> c{};
    for (unsigned b = 0; b < 256; ++b) {
        const auto x = std::uint8_t(b);
        c[b] = (x == 0 ? 1u : 0u) | (IsControl(x) ? 1u << 8 : 0u) | (IsAsciiText(x) ? 1u << 16 : 0u) |
               (IsUnassigned(x) ? 1u << 24 : 0u);
    }
    return c;
}();

// The signatures that start with each byte, a few at most, so that half
// the candidates of a search test three of them and not forty.
constexpr std::size_t kSignaturesPerByte = 4;
struct FirstByteIndex {
    std::array<std::array<std::uint8_t, kSignaturesPerByte>, 256> signatures{};
    std::array<std::uint8_t, 256> count{};
    std::uint8_t atOffset = 0;  // the one that does not start at byte 0
};

constexpr FirstByteIndex kByFirstByte = [] {
    FirstByteIndex x;
    for (std::uint8_t i = 0; i < std::size(kSignatures); ++i) {
        if (kSignatures[i].offset != 0) {
            x.atOffset = i;
            continue;
        }
        const auto b = std::uint8_t(kSignatures[i].bytes[0]);
        x.signatures[b][x.count[b]++] = i;
    }
    return x;
}();

static_assert([] {
    int offset = 0;
    for (const Signature& s : kSignatures) offset += s.offset != 0;
    for (const std::uint8_t c : kByFirstByte.count)
        if (c > kSignaturesPerByte) return false;
    return offset == 1;
}(), "the index holds every signature");

bool StartsWithSignature(std::span<const std::uint8_t> bytes)
{
    const std::uint8_t b = bytes[0];
    for (std::uint8_t i = 0; i < kByFirstByte.count[b]; ++i)
        if (Matches(kSignatures[kByFirstByte.signatures[b][i]], bytes)) return true;
    return Matches(kSignatures[kByFirstByte.atOffset], bytes);
}

struct Counts {
    std::size_t zeros, controls, ascii, unassigned;
};

Counts CountClasses(std::span<const std::uint8_t> b)
{
    std::uint32_t sum = 0;  // 32 bytes at most: no class overflows its byte
    for (const std::uint8_t x : b) sum += kByteClasses[x];
    return {sum & 0xFF, sum >> 8 & 0xFF, sum >> 16 & 0xFF, sum >> 24};
}

// A binary header (small numbers, reserved fields, padding) has some zero
// bytes, random bytes seldom have several.
bool Binary(std::span<const std::uint8_t> b, const Counts& n) { return n.zeros >= 2 + (b.size() - kStartShortest) / 8; }

// Text: a tab, an escape sequence or a form feed at most, then UTF-8, or
// Windows-1252 with no more than about one letter in three outside ASCII
// (the judge wants three quarters of all bytes ASCII).
bool Text(std::span<const std::uint8_t> b, const Counts& n)
{
    if (n.zeros > 0 || n.controls > 2 + (b.size() - kStartShortest) / 16) return false;
    if (n.unassigned == 0 && n.ascii >= 11 + (b.size() - kStartShortest) * 3 / 4) return true;
    return IsUtf8Start(b);
}

bool Passes(std::span<const std::uint8_t> b)
{
    const Counts n = CountClasses(b);
    return Binary(b, n) || Text(b, n);
}

}  // namespace

bool PlausibleStart(std::span<const std::uint8_t> bytes)
{
    const std::size_t n = std::min(bytes.size(), kStartLongest);
    const auto first = bytes.first(std::min(n, kStartShortest));
    if (StartsWithSignature(first)) return true;
    if (!Passes(first)) return false;
    // More bytes must pass on their own as well; a text-like start (a
    // name) followed by zero padding is a binary header too, as tar's is.
    return n == first.size() || Passes(bytes.first(n));
}

}  // namespace zarvelo::recover
