#pragma once

#include <string>
#include <utility>

namespace zarvelo {

// An input or output of a transform: a path, or a descriptor that the caller
// already holds open (the command line's standard input and output).
struct FileRef {
    std::string path;
    int fd = -1;

    static FileRef Path(std::string p) { return {std::move(p), -1}; }
    static FileRef Descriptor(int fd, std::string label) { return {std::move(label), fd}; }
    bool IsDescriptor() const { return fd >= 0; }
};

}  // namespace zarvelo
