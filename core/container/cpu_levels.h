#pragma once

#include <string_view>
#include <vector>

namespace zarvelo {

// The processor levels at which the ciphers' forms are chosen, as the front
// ends name them to users (help, man page, refusals): the front ends see the
// ciphers only through the core, and this is all of the levels they need.

// The environment variable that lowers the level: "ZARVELO_CPU".
const char* CpuLevelVariable();

// The levels' names, lowest first: "portable" … "avx512".
std::vector<std::string_view> CpuLevelNames();

// Whether `name` is one of those names, exactly.
bool IsCpuLevelName(std::string_view name);

}  // namespace zarvelo
