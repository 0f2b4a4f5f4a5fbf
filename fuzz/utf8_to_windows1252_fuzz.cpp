// The key conversion against a decoder written here from the definitions:
// UTF-8 as RFC 3629 has it (no overlong forms, no surrogates, nothing above
// U+10FFFF), and Windows-1252 as the code page lists it (0x80-0x9F hold 27
// characters, and the five holes take the C1 control of their own number, as
// the original system converts them; everything else is Latin-1). A text
// converts exactly when every character has a Windows-1252 byte.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/key/windows1252.h"
#include "fuzz/fuzz_support.h"

namespace zarvelo::fuzz {
namespace {

// Windows-1252 bytes 0x80 to 0x9F; the code page's five holes are marked
// 0 and filled in below.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

std::optional<char> Windows1252Byte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if ((kHigh[i] != 0 ? kHigh[i] : 0x80 + i) == c) return static_cast<char>(0x80 + i);
    return std::nullopt;
}

// The next code point, or none when the bytes at `at` are no well-formed
// UTF-8 sequence.
std::optional<char32_t> Decode(std::string_view s, std::size_t& at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    std::size_t length;
    char32_t c;
    char32_t lowest;
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if (lead >= 0xC0 && lead < 0xE0) {
        length = 2, c = lead & 0x1F, lowest = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3, c = lead & 0x0F, lowest = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF8) {
        length = 4, c = lead & 0x07, lowest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (at + length > s.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
        c = c << 6 | (byte(at + i) & 0x3F);
    }
    if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    at += length;
    return c;
}

std::optional<std::string> Reference(std::string_view utf8)
{
    std::string out;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto c = Decode(utf8, at);
        if (!c) return std::nullopt;
        const auto b = Windows1252Byte(*c);
        if (!b) return std::nullopt;
        out += *b;
    }
    return out;
}

}  // namespace
}  // namespace zarvelo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zarvelo::fuzz;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> got = zarvelo::Utf8ToWindows1252(text);
    const std::optional<std::string> expected = Reference(text);
    Check(got.has_value() == expected.has_value(), "converts exactly the texts of Windows-1252 characters");
    if (got) Check(*got == *expected, "each character becomes its Windows-1252 byte");
    return 0;
}
