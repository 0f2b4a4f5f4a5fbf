#include "core/files/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/files/file_layer.h"

// Paths and links as POSIX systems have them; Windows' in paths_windows.cpp.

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

// Why the links that lead from `path` may not be followed, or 0: one that
// leads to nothing (ENOENT), one planted in a shared folder by a third user
// (EACCES, as the kernel's protected_symlinks says it).
int RefusedLink(FileLayer& files, std::string path)
{
    struct stat st {};
    if (files.LinkStat(path, st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    if (files.StatPath(path, st) != 0 && errno == ENOENT) return ENOENT;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat link {}, folder {};
        if (files.LinkStat(path, link) != 0 || !S_ISLNK(link.st_mode)) return 0;
        const std::string dir = DirectoryOf(path);
        if (files.StatPath(dir, folder) == 0 && (folder.st_mode & (S_ISVTX | S_IWOTH)) &&
            link.st_uid != ::geteuid() && link.st_uid != folder.st_uid)
            return EACCES;
        std::string text;
        if (files.ReadLink(path, text) != 0 || text.empty()) return 0;
        path = text.front() == '/' ? text : dir + "/" + text;
    }
    return 0;  // a loop is ELOOP where the links are resolved
}

}  // namespace zarvelo
