/*
 * Turns UTF-16 key text into UTF-8 in two passes, measuring first, so that the bytes go straight
 * into secret memory.
 */
#include "cli/utf16.h"

#include <windows.h>

#include <algorithm>
#include <climits>

namespace zarvelo::cli {

void SecretUtf8FromWide(std::wstring_view text, SecretString& key)
{
    key.clear();
    if (text.empty()) return;
    const int length = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    // Zero means the measuring call failed; the key then stays empty.
    if (n <= 0) return;
    key.resize(static_cast<std::size_t>(n));
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, key.data(), n, nullptr, nullptr);
}

}  // namespace zarvelo::cli
