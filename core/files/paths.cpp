#include "core/files/paths.h"

#include <cstdint>

#include "core/files/file_layer.h"

namespace zarvelo {

std::string TemporaryName(FileLayer& files, const std::string& dir, const char* prefix)
{
    std::uint64_t bits = files.NameBits();
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // A root ends in its slash already; on Windows a doubled one at the
    // start would name a server.
    std::string name = dir.ends_with('/') ? dir + prefix : dir + "/" + prefix;
    for (int i = 0; i < 10; ++i, bits /= 36) name += digits[bits % 36];
    return name + ".tmp";
}

}  // namespace zarvelo
