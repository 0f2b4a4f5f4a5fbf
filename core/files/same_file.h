#pragma once

#include "core/files/file_ref.h"

namespace zarvelo {

class FileLayer;

// Tells whether two files are one and the same, by device and inode. False
// when either does not exist.
bool SameFile(FileLayer& files, const FileRef& a, const FileRef& b);

}  // namespace zarvelo
