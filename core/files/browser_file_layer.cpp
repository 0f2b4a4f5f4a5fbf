// The browser's platform: a page has no file system of its own, and its
// files come served through ServedFileLayer. Nothing reaches a file by a path.

#include <cerrno>

#include "core/files/no_file_layer.h"

namespace zarvelo {

FileLayer& FileLayer::System()
{
    static NoFileLayer none(ENOSYS);
    return none;
}

}  // namespace zarvelo
