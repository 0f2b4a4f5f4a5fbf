#include "core/files/file_end.h"

#include <cerrno>

#include "core/files/file_layer.h"

namespace zarvelo {

void FileEnd::Restart()
{
    error_ = 0;
    stopped_ = false;
    aborted_ = false;
}

TransformResult FileEnd::OpenWaiting(int (FileLayer::*open)(const std::string&), const std::string& path,
                                     TransformResult failure, int& fd)
{
    while (!Stopping() && (fd = (files_.*open)(path)) < 0) {
        if (errno != EINTR) {
            error_ = errno;
            return failure;
        }
    }
    if (fd < 0) {
        stopped_ = true;
        return TransformResult::Cancelled;
    }
    return TransformResult::Done;
}

}  // namespace zarvelo
