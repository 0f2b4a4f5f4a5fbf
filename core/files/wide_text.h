#pragma once

// UTF-8 inside, UTF-16 at Windows' wide calls, for the front ends' texts:
// ill-formed input becomes U+FFFD, as Windows converts it, so that a broken
// name still shows and is then refused where it is used. The file layer's
// own conversion (WidenUtf8) refuses such a path instead. Windows only.

#include <string>
#include <string_view>

namespace zarvelo {

std::string Utf8FromWide(std::wstring_view text);
std::wstring WideFromUtf8(std::string_view text);

}  // namespace zarvelo
