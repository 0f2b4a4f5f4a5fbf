#include "core/run/target_name.h"

#include <string_view>

#include "core/key/ascii.h"

namespace zarvelo {

std::string TargetFileName(const std::string& name, Direction direction, Algorithm algorithm)
{
    // Appended rather than "." + name: GCC 12 at -O3 sees an overlap in the
    // operator+ form that is not there (-Wrestrict).
    std::string ending = ".";
    for (char c : AlgorithmName(algorithm)) ending += AsciiLower(c);
    if (direction == Direction::Encrypt) return name + ending;
    const auto slash = name.find_last_of('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    if (name.size() < base + ending.size() ||
        !EqualsIgnoringAsciiCase(std::string_view(name).substr(name.size() - ending.size()), ending))
        return name;
    // ".idea", "..idea" and "...idea" stay: without the ending they would name
    // no file, the folder itself or the one above it.
    const std::string stripped = name.substr(0, name.size() - ending.size());
    const std::string_view last = std::string_view(stripped).substr(base);
    return last.empty() || last == "." || last == ".." ? name : stripped;
}

}  // namespace zarvelo
