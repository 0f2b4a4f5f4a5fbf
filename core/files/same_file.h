#pragma once

#include "core/files/file_ref.h"

namespace zarvelo {

class FileLayer;

// Tells whether two files are one and the same, by their identity in the
// file layer (FileLayer::Identify). False when either does not exist.
bool SameFile(FileLayer& files, const FileRef& a, const FileRef& b);

}  // namespace zarvelo
