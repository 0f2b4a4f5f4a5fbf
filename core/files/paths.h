#pragma once

#include <optional>
#include <string>

namespace zarvelo {

class FileLayer;

// The directory part of a path: "." for a bare name, "/" for a name in the root.
std::string DirectoryOf(const std::string& path);

// Follows symbolic links to the name they finally lead to, so that the
// target is replaced where it really lives and the links stay links. A link
// to nothing yet leads to the file it would create. None for a loop of links.
std::optional<std::string> ResolveLinks(FileLayer& files, std::string path);

// Why the links that lead from `path` may not be followed, or 0: one that
// leads to nothing (ENOENT), one planted in a sticky or world-writable folder
// by a user who owns neither it nor the folder (EACCES, as the kernel's
// protected_symlinks says it).
int RefusedLink(FileLayer& files, std::string path);

// A fresh name for a temporary file in `dir`: `prefix`, ten random letters
// or digits, ".tmp". Short whatever the target's name, so that a name near
// the file system's limit of 255 bytes can still be replaced.
std::string TemporaryName(FileLayer& files, const std::string& dir, const char* prefix);

}  // namespace zarvelo
