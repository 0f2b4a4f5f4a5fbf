#include "core/key/windows1252.h"

#include <array>
#include <cstddef>

namespace zarvelo {
namespace {

// The characters of Windows-1252's bytes 0x80 to 0x9F. The five bytes the
// code page leaves without a character (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand
// for the control characters of the same number, as the original system
// converts them: keys holding them were typed there and must open here.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char32_t kInvalid = 0xFFFFFFFF;

// The code point at `at`, moving `at` past it; kInvalid for anything that is
// not well-formed UTF-8: a stray or cut sequence, an overlong form, a
// surrogate or a value beyond U+10FFFF.
char32_t DecodeUtf8(std::string_view s, std::size_t& at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length;
    char32_t c;
    char32_t lowest;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1Fu, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0Fu, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07u, lowest = 0x10000;
    } else {
        return kInvalid;
    }
    if (s.size() - at < length) return kInvalid;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) return kInvalid;
        c = c << 6 | (next & 0x3Fu);
    }
    if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kInvalid;
    at += length;
    return c;
}

// The Windows-1252 byte of a code point, or -1 where the code page has none.
int Windows1252Byte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (std::size_t i = 0; i < kWindows1252High.size(); ++i)
        if (kWindows1252High[i] == c) return static_cast<int>(0x80 + i);
    return -1;
}

// Converts into `out` when given, else only measures: the length of the
// result, or -1 when some character has no Windows-1252 byte.
std::ptrdiff_t Convert(std::string_view utf8, char* out)
{
    std::ptrdiff_t length = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        const char32_t c = DecodeUtf8(utf8, at);
        const int b = c == kInvalid ? -1 : Windows1252Byte(c);
        if (b < 0) return -1;
        if (out) out[length] = static_cast<char>(b);
        ++length;
    }
    return length;
}

}  // namespace

std::optional<std::size_t> Utf8ToWindows1252(std::string_view utf8, std::span<char> out)
{
    const std::ptrdiff_t length = Convert(utf8, nullptr);
    if (length < 0 || std::size_t(length) > out.size()) return std::nullopt;
    Convert(utf8, out.data());
    return std::size_t(length);
}

std::string Windows1252ToUtf8(std::string_view text)
{
    std::string utf8;
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        const char32_t c = b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : b;
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            utf8 += static_cast<char>(0xC0 | c >> 6);
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8 += static_cast<char>(0xE0 | c >> 12);
            utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

std::optional<std::string> Utf8ToWindows1252(std::string_view utf8)
{
    // Measured first, so that the result is the only buffer the key's bytes
    // are ever written to, and a refused key is written nowhere.
    std::optional<std::string> result;
    const std::ptrdiff_t length = Convert(utf8, nullptr);
    if (length < 0) return result;
    result.emplace(static_cast<std::size_t>(length), '\0');
    Convert(utf8, result->data());
    return result;
}

bool Utf8ToWindows1252(std::string_view utf8, SecretString& out)
{
    out.clear();
    const std::ptrdiff_t length = Convert(utf8, nullptr);
    if (length < 0) return false;
    out.resize(static_cast<std::size_t>(length));
    Convert(utf8, out.data());
    return true;
}

}  // namespace zarvelo
