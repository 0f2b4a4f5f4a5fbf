// Prints the level the ciphers run at in this process, for the tests that
// start it with one value of ZARVELO_CPU each: the level is decided once per
// process, so each value needs a process of its own.

#include <cstdio>

#include "ciphers/cpu_level.h"

int main()
{
    const std::string_view name = zarvelo::CpuLevelName(zarvelo::ActiveCpuLevel());
    std::fwrite(name.data(), 1, name.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
