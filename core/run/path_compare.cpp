#include "core/run/path_compare.h"

#include "core/key/ascii.h"

namespace zarvelo {

bool PathTextsEqual(std::string_view a, std::string_view b) { return EqualsIgnoringAsciiCase(a, b); }

}  // namespace zarvelo
