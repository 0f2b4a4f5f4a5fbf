#pragma once

// UTF-8 inside, UTF-16 at Windows' wide calls. Windows only.

#include <string>
#include <string_view>

#include "core/key/secret_memory.h"

namespace zarvelo::cli {

// Ill-formed input becomes U+FFFD, as Windows converts it.
std::string Utf8FromWide(std::wstring_view text);
std::wstring WideFromUtf8(std::string_view text);

// The same into secret memory, for key text; `key` is replaced.
void SecretUtf8FromWide(std::wstring_view text, SecretString& key);

}  // namespace zarvelo::cli
