/*
 * Converts text between UTF-8 and UTF-16 with two system calls each way: one measures, the next
 * fills a string of that size.
 */
#include "core/files/wide_text.h"

#include <windows.h>

#include <climits>

namespace zarvelo {

namespace {

// The system calls take an int length, so longer text is cut at INT_MAX units.
int Length(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

}  // namespace

std::string Utf8FromWide(std::wstring_view text)
{
    // The system call fails on a zero length, so empty text returns early.
    if (text.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), Length(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, text.data(), Length(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring WideFromUtf8(std::string_view text)
{
    if (text.empty()) return {};
    // Flags of 0, without MB_ERR_INVALID_CHARS, let ill-formed bytes be replaced instead of
    // failing the call.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), Length(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), Length(text.size()), out.data(), n);
    return out;
}

}  // namespace zarvelo
