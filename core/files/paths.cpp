#include "core/files/paths.h"

#include <sys/stat.h>

#include <cstdint>

#include "core/files/file_layer.h"

namespace zarvelo {

std::string DirectoryOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::optional<std::string> ResolveLinks(FileLayer& files, std::string path)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (files.LinkStat(path, st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string link;
        if (files.ReadLink(path, link) != 0 || link.empty()) return std::nullopt;
        path = (link.front() == '/') ? link : DirectoryOf(path) + "/" + link;
    }
    return std::nullopt;
}

std::string TemporaryName(FileLayer& files, const std::string& dir, const char* prefix)
{
    std::uint64_t bits = files.NameBits();
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = dir + "/" + prefix;
    for (int i = 0; i < 10; ++i, bits /= 36) name += digits[bits % 36];
    return name + ".tmp";
}

}  // namespace zarvelo
