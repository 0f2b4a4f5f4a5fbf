#include "core/files/paths.h"

// Paths as Windows has them: either slash, a drive's letter before a colon,
// \\server\share. The file layer follows symbolic links and reports none
// (WindowsFileLayer::LinkStat), so there are none to resolve or refuse here.

namespace zarvelo {

std::string DirectoryOf(const std::string& path)
{
    const bool drive = path.size() >= 2 && path[1] == ':';
    const auto slash = path.find_last_of("/\\");
    // "C:name" is in the current folder of drive C:, which "C:." names.
    if (slash == std::string::npos) return drive ? path.substr(0, 2) + "." : ".";
    // The root of the drive, or of the current one; with a forward slash,
    // which TemporaryName does not double.
    if (slash == 0 || (drive && slash == 2)) return path.substr(0, slash) + "/";
    return path.substr(0, slash);
}

std::optional<std::string> ResolveLinks(FileLayer&, std::string path) { return path; }

int RefusedLink(FileLayer&, std::string) { return 0; }

}  // namespace zarvelo
