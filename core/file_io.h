#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/types.h"

namespace zarvelo {

// Every read, write, flush and rename of a transform goes through here, so
// that tests can make the N-th call fail with a chosen error, and so do the
// looks at a descriptor handed in, so that a layer of its own can serve
// sources and targets from memory. The defaults are the plain system calls.
class FileLayer {
public:
    virtual ~FileLayer() = default;
    virtual ssize_t Read(int fd, void* buffer, std::size_t size);
    virtual ssize_t Write(int fd, const void* buffer, std::size_t size);
    virtual int Sync(int fd);
    virtual int Rename(const std::string& from, const std::string& to);
    // Gives an unnamed temporary file (O_TMPFILE) the name `to`.
    virtual int Link(int fd, const std::string& to);
    virtual int Stat(int fd, struct stat& st);

    static FileLayer& System();
};

// The source of a transform, read in large chunks.
class InputFile {
public:
    explicit InputFile(FileLayer& files) : files_(files) {}
    ~InputFile() { Close(); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // SourceNotOpened when the source cannot be read (missing, no right,
    // a directory, an empty path).
    TransformResult Open(const FileRef& source);
    // The size of a regular file, as it was when opened; none for pipes and devices.
    std::optional<std::uint64_t> Size() const { return size_; }
    // Fills `size` bytes, fewer only at the end of the input; -1 on a read error.
    std::ptrdiff_t ReadUpTo(std::uint8_t* buffer, std::size_t size);
    void Close();

private:
    FileLayer& files_;
    int fd_ = -1;
    bool owned_ = false;
    std::optional<std::uint64_t> size_;
};

// The target of a transform. A regular file is written to an unnamed
// temporary file in its directory and only put in place by Commit, so a
// failed or interrupted run leaves an existing target as it was and no
// partial file under its name. Devices, pipes and descriptors handed in by
// the caller are written directly.
class OutputFile {
public:
    explicit OutputFile(FileLayer& files) : files_(files) {}
    ~OutputFile() { Discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // TargetNotOpened when the target may not be written: a directory, a
    // read-only file, a missing or unwritable directory, an empty path.
    TransformResult Open(const FileRef& target);
    // Writes all bytes or fails.
    bool Write(const std::uint8_t* data, std::size_t size);
    // Flushes the data to the device and puts the file in place.
    bool Commit();
    // Drops what was written, unless committed. Removes only what this
    // object created.
    void Discard();

private:
    bool Publish();

    FileLayer& files_;
    int fd_ = -1;
    bool owned_ = false;
    bool direct_ = false;       // written in place: device, pipe, caller's descriptor
    bool unnamed_ = false;      // O_TMPFILE, not linked yet
    bool replaces_ = false;     // a file stands under finalPath_ and is to be replaced
    std::string finalPath_;     // where Commit puts the file
    std::string tempPath_;      // a name this object created and must remove on failure
};

// Tells whether two files are one and the same, by device and inode. False
// when either does not exist.
bool SameFile(const FileRef& a, const FileRef& b);

}  // namespace zarvelo
