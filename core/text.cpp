/*
 * Converts key text with iconv, wiping its working buffer afterwards, and compares paths without
 * regard to ASCII case.
 */
#include "core/text.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

#include "core/secure_wipe.h"

namespace zarvelo {

std::optional<std::string> Utf8ToWindows1252(std::string_view utf8)
{
    iconv_t cd = iconv_open("WINDOWS-1252", "UTF-8");
    // A converter that cannot be opened gives the same empty result as a key that cannot be
    // converted.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;

    // Windows-1252 never takes more bytes than UTF-8 for the same text.
    std::vector<char> out(utf8.size() + 1);
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    // iconv returns -1 for malformed, cut off or unmappable input. The second call, with null
    // input, flushes what the converter still holds.
    const bool ok = rc != static_cast<std::size_t>(-1) && inLeft == 0 &&
                    iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    std::optional<std::string> result;
    if (ok) result.emplace(out.data(), static_cast<std::size_t>(outPtr - out.data()));
    SecureWipe(out.data(), out.size());  // it holds the key
    return result;
}

bool PathTextsEqual(std::string_view a, std::string_view b)
{
    // Folding maps one byte to one byte, so unequal lengths cannot match; this also keeps b[i] in
    // range.
    if (a.size() != b.size()) return false;
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c); };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace zarvelo
