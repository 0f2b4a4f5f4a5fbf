#include "core/files/same_file.h"

#include <sys/stat.h>

#include "core/files/file_layer.h"

namespace zarvelo {

bool SameFile(FileLayer& files, const FileRef& a, const FileRef& b)
{
    auto identify = [&files](const FileRef& f, struct stat& st) {
        return f.IsDescriptor() ? files.Stat(f.fd, st) == 0 : (!f.path.empty() && files.StatPath(f.path, st) == 0);
    };
    struct stat sa {}, sb {};
    // Inode 0 is no identity: a layer without a file system behind it (the
    // browser's) answers so for any descriptor.
    return identify(a, sa) && identify(b, sb) && sa.st_ino != 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace zarvelo
