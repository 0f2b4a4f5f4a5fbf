#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/files/file_ref.h"
#include "core/files/transform_result.h"

namespace zarvelo {

// Every read, write, flush and rename of a transform goes through here, so
// that tests can make the N-th call fail with a chosen error, and so do the
// looks at a descriptor handed in, so that a layer of its own can serve
// sources and targets from memory. The defaults are the plain system calls.
class FileLayer {
public:
    // How an unnamed temporary file (O_TMPFILE) can be given a name.
    enum class LinkWay {
        ProcName,    // by its name under /proc/self/fd, which any process may link
        Descriptor,  // by its descriptor (AT_EMPTY_PATH), which takes CAP_DAC_READ_SEARCH
        None,        // neither: targets go through named temporary files
    };

    virtual ~FileLayer() = default;
    virtual ssize_t Read(int fd, void* buffer, std::size_t size);
    virtual ssize_t Write(int fd, const void* buffer, std::size_t size);
    virtual int Sync(int fd);
    virtual int Rename(const std::string& from, const std::string& to);
    // Gives the unnamed temporary file `fd` the name `to`, in the way given.
    virtual int Link(int fd, const std::string& to, LinkWay way);
    // Whether `way` can give `fd`, an unnamed temporary file in the directory
    // `dir`, a name. Asked before anything is written, so that where /proc is
    // not mounted (containers, chroots) a run does not write its whole
    // target and then fail to name it. Tries the link on a name that always
    // exists, so nothing is made, and a test can stand for a system without
    // a way by refusing it here.
    virtual bool CanLink(int fd, const std::string& dir, LinkWay way);
    virtual int Stat(int fd, struct stat& st);

    // False makes targets go through a named temporary file, as on file
    // systems without unnamed ones (NFS, CIFS, vfat), so that tests can take
    // that path anywhere. The system layer starts false when the environment
    // has ZARVELO_NO_TMPFILE set.
    bool unnamedTemporaries = true;

    static FileLayer& System();
};

// Removes the named temporary files that targets are being written to at
// this moment. Safe in a signal handler, for a program that is about to end
// without unwinding; an unnamed temporary file goes with the process anyway.
void RemoveNamedTemporaries();

// What the source and the target of a transform have in common: the layer
// their calls go through, the reason of the last failure, and the stop that
// ends their waits and loops.
class FileEnd {
public:
    FileEnd(const FileEnd&) = delete;
    FileEnd& operator=(const FileEnd&) = delete;

    // The system's error number of the last failed call, 0 if none failed.
    int error() const { return error_; }
    // True when the last failure was a stop, not a fault of the file.
    bool stopped() const { return stopped_; }
    // Makes the next read or write, or one that a signal interrupts, fail at
    // once; for a run that has failed elsewhere. Any thread may call it.
    void Abort() { aborted_ = true; }

protected:
    // A call that a signal interrupts ends the run when `stop` holds a
    // nonzero value by then, and is taken up again otherwise.
    FileEnd(FileLayer& files, const std::atomic<int>* stop) : files_(files), stop_(stop) {}
    ~FileEnd() = default;

    bool Stopping() const { return aborted_ || (stop_ && stop_->load() != 0); }
    // Forgets the outcome of the last use, for the next Open.
    void Restart();
    // Opens `path` with `flags` into fd_, waiting, as a FIFO makes it, for
    // the other end. Done; `failure` with the reason in error_; or Cancelled
    // when a stop came first.
    TransformResult OpenWaiting(const std::string& path, int flags, TransformResult failure);

    FileLayer& files_;
    const std::atomic<int>* stop_;
    std::atomic<bool> aborted_{false};
    int fd_ = -1;
    bool owned_ = false;
    int error_ = 0;
    bool stopped_ = false;
};

// The source of a transform, read in large chunks.
class InputFile : public FileEnd {
public:
    explicit InputFile(FileLayer& files, const std::atomic<int>* stop = nullptr) : FileEnd(files, stop) {}
    ~InputFile() { Close(); }

    // SourceNotOpened when the source cannot be read (missing, no right,
    // a directory, an empty path); Cancelled when a stop came while a FIFO
    // waited for its writer.
    TransformResult Open(const FileRef& source);
    // The size of a regular file, as it was when opened; none for pipes and
    // devices. Only a hint: files in /proc report 0, and a file may grow.
    std::optional<std::uint64_t> Size() const { return size_; }
    // The permission bits of a regular file; none for pipes and devices.
    std::optional<mode_t> Permissions() const { return permissions_; }
    // Fills `size` bytes, fewer only at the end of the input; -1 on a read
    // error or a stop.
    std::ptrdiff_t ReadUpTo(std::uint8_t* buffer, std::size_t size);
    void Close();

private:
    std::optional<std::uint64_t> size_;
    std::optional<mode_t> permissions_;
};

// The target of a transform. A regular file is written to an unnamed
// temporary file in its directory (a named one where the file system has no
// unnamed ones) and only put in place by Commit, so a failed or interrupted
// run leaves an existing target as it was and no partial file under its
// name. Devices, pipes and descriptors handed in by the caller are written
// directly.
//
// Where the directory refuses the temporary file or its rename for lack of
// permission (a directory the user may not write, a sticky one) but the
// existing target may be written, the target is written in place, as the
// original program did: its old content is then lost if the run fails.
class OutputFile : public FileEnd {
public:
    explicit OutputFile(FileLayer& files, const std::atomic<int>* stop = nullptr) : FileEnd(files, stop) {}
    ~OutputFile() { Discard(); }

    // TargetNotOpened when the target may not be written: a directory, a
    // read-only file, a missing or unwritable directory, an empty path. A
    // new target gets `permissions` (the source's) less the umask, 0666 less
    // the umask without them; an existing one keeps its own permissions,
    // owner where we may, and extended attributes (ACLs among them).
    TransformResult Open(const FileRef& target, std::optional<mode_t> permissions = std::nullopt);
    // Writes all bytes or fails.
    bool Write(const std::uint8_t* data, std::size_t size);
    // Flushes the data to the device and puts the file in place.
    bool Commit();
    // Drops what was written, unless committed. Removes only what this
    // object created.
    void Discard();

private:
    bool Publish();
    bool CopyOverTarget();
    bool OpenInPlace(int why);
    void ForgetTempName();

    int tempSlot_ = -1;         // where RemoveNamedTemporaries finds tempPath_
    std::uint64_t written_ = 0;
    bool inPlace_ = false;      // the existing target itself, cut to length by Commit
    bool direct_ = false;       // written in place: device, pipe, caller's descriptor
    bool unnamed_ = false;      // O_TMPFILE, not linked yet
    FileLayer::LinkWay linkWay_ = FileLayer::LinkWay::None;  // how unnamed_ gets its name
    bool replaces_ = false;     // a file stands under finalPath_ and is to be replaced
    std::string finalPath_;     // where Commit puts the file
    std::string tempPath_;      // a name this object created and must remove on failure
};

// Tells whether two files are one and the same, by device and inode. False
// when either does not exist.
bool SameFile(const FileRef& a, const FileRef& b);

namespace detail {
// Where the kernel gives no random bits, those of a temporary file's name:
// different on every call in a process, and between processes.
std::uint64_t MixedNameBits();
}  // namespace detail

}  // namespace zarvelo
