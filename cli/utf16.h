#pragma once

// UTF-8 inside, UTF-16 at Windows' wide calls. Windows only.

#include <string>
#include <string_view>

#include "core/files/wide_text.h"
#include "core/key/secret_memory.h"

namespace zarvelo::cli {

// Utf8FromWide (core/files/wide_text.h) into secret memory, for key text;
// `key` is replaced.
void SecretUtf8FromWide(std::wstring_view text, SecretString& key);

}  // namespace zarvelo::cli
