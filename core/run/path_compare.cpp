#include "core/run/path_compare.h"

#include <cstddef>

namespace zarvelo {

bool PathTextsEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c); };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace zarvelo
