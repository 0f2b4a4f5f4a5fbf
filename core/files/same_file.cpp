/*
 * Looks up the identities of two files, each by its descriptor or its path, and compares them.
 */
#include "core/files/same_file.h"

#include "core/files/file_layer.h"

namespace zarvelo {

bool SameFile(FileLayer& files, const FileRef& a, const FileRef& b)
{
    auto identify = [&files](const FileRef& f, FileIdentity& id) {
        // An empty path fails here, before the layer is asked.
        return f.IsDescriptor() ? files.Identify(f.fd, id) == 0 : (!f.path.empty() && files.IdentifyPath(f.path, id) == 0);
    };
    FileIdentity ia, ib;
    return identify(a, ia) && identify(b, ib) && ia == ib;
}

}  // namespace zarvelo
