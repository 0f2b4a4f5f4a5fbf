#include "core/files/file_layer.h"

namespace zarvelo {

namespace {

int StatIdentity(int found, const struct stat& st, FileIdentity& id)
{
    id = {};
    if (found != 0) return -1;
    if (st.st_ino == 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return 0;
}

}  // namespace

int FileLayer::Identify(int fd, FileIdentity& id)
{
    struct stat st {};
    const int found = Stat(fd, st);
    return StatIdentity(found, st, id);
}

int FileLayer::IdentifyPath(const std::string& path, FileIdentity& id)
{
    struct stat st {};
    const int found = StatPath(path, st);
    return StatIdentity(found, st, id);
}

}  // namespace zarvelo
