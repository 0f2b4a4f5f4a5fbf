#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zarvelo {

// What tells one file from every other on the machine: its device and inode
// on POSIX systems; on Windows its volume's serial number and its index on
// that volume, which the C run-time's 16-bit st_ino cannot hold.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The platform under the transforms: every call that the run makes on files
// goes through here, one implementation per platform in files of its own
// (PosixFileLayer), so that nothing above knows which one runs. As in
// POSIX, a call that fails returns -1 (or false) and sets errno; another
// platform maps its errors onto those numbers. A descriptor is the layer's
// own handle: an int whose meaning only the layer knows.
//
// Tests and front ends put layers of their own in front (FileLayerFilter):
// to make a chosen call fail, to serve a source from memory, to see the
// order of the calls.
class FileLayer {
public:
    virtual ~FileLayer() = default;

    // Opening waits as long as a FIFO makes it wait for its other end and
    // ends with EINTR when a signal interrupts it; the caller decides
    // whether to wait on.
    virtual int OpenForReading(const std::string& path) = 0;
    // An existing file, device or FIFO, neither created nor cut.
    virtual int OpenForWriting(const std::string& path) = 0;
    // A new file of this name, for reading and writing; EEXIST if there is one.
    virtual int CreateExclusive(const std::string& path, mode_t mode) = 0;
    // A file without a name in the directory `dir`, which LinkUnnamed can
    // name later; EOPNOTSUPP where the file system has none, or where the
    // platform could not give it a name afterwards.
    virtual int CreateUnnamed(const std::string& dir, mode_t mode) = 0;
    virtual int Close(int fd) = 0;

    virtual ssize_t Read(int fd, void* buffer, std::size_t size) = 0;
    // Reads at `offset` without moving the descriptor's own offset.
    virtual ssize_t ReadAt(int fd, void* buffer, std::size_t size, off_t offset) = 0;
    virtual ssize_t Write(int fd, const void* buffer, std::size_t size) = 0;
    // The descriptor's offset; none for pipes and terminals.
    virtual off_t Offset(int fd) = 0;
    virtual int Truncate(int fd, off_t size) = 0;
    // Puts the file's data on the device.
    virtual int Sync(int fd) = 0;
    // Puts the directory's entries on the device, so that a name just given
    // lasts through a crash.
    virtual int SyncDirectory(const std::string& dir) = 0;

    virtual int Stat(int fd, struct stat& st) = 0;
    // StatPath follows symbolic links, LinkStat looks at the link itself.
    virtual int StatPath(const std::string& path, struct stat& st) = 0;
    virtual int LinkStat(const std::string& path, struct stat& st) = 0;
    // Who the file is; a layer without files behind it (the browser's) has
    // no identity to give and fails with EOPNOTSUPP. By default st_dev and
    // st_ino, where an inode of 0 tells of such a layer.
    virtual int Identify(int fd, FileIdentity& id);
    virtual int IdentifyPath(const std::string& path, FileIdentity& id);
    // The text of the symbolic link `path`.
    virtual int ReadLink(const std::string& path, std::string& text) = 0;
    // Whether this process may write the existing file `path`.
    virtual bool MayWrite(const std::string& path) = 0;
    virtual bool IsTerminal(int fd) = 0;

    // Names. Only Rename replaces a file that has the new name; the others
    // fail with EEXIST then.
    virtual int Rename(const std::string& from, const std::string& to) = 0;
    // EINVAL where the file system cannot refuse to replace.
    virtual int RenameNoReplace(const std::string& from, const std::string& to) = 0;
    virtual int Link(const std::string& from, const std::string& to) = 0;
    // Names the file `fd` that CreateUnnamed made.
    virtual int LinkUnnamed(int fd, const std::string& to) = 0;
    virtual int Unlink(const std::string& path) = 0;

    // Gives the new file `fd`, which is to take the place of `old`, what
    // `old` had besides its content: its permissions, its owner where the
    // process may set it, its extended attributes (ACLs among them). What
    // the file system or the process cannot do is left out.
    virtual void AdoptAttributes(int fd, const std::string& old, const struct stat& oldStat) = 0;

    // The user's folder for temporary files.
    virtual std::string TemporaryDirectory() = 0;
    // Bits for the name of a temporary file: unlikely to meet another
    // run's, in this process or another; not secret.
    virtual std::uint64_t NameBits() = 0;

    // The platform's own layer: the system's files (PosixFileLayer), or in
    // the browser none (its files are served: ServedFileLayer).
    static FileLayer& System();
};

// Passes every call on to another layer; a layer that changes a few calls
// derives from it and overrides those.
class FileLayerFilter : public FileLayer {
public:
    explicit FileLayerFilter(FileLayer& inner = FileLayer::System()) : inner_(inner) {}

    // False makes targets go through named temporary files, as on file
    // systems without unnamed ones (NFS, CIFS, vfat), so that tests can take
    // that path anywhere.
    bool unnamedTemporaries = true;

    int OpenForReading(const std::string& path) override { return inner_.OpenForReading(path); }
    int OpenForWriting(const std::string& path) override { return inner_.OpenForWriting(path); }
    int CreateExclusive(const std::string& path, mode_t mode) override { return inner_.CreateExclusive(path, mode); }
    int CreateUnnamed(const std::string& dir, mode_t mode) override
    {
        if (unnamedTemporaries) return inner_.CreateUnnamed(dir, mode);
        errno = EOPNOTSUPP;
        return -1;
    }
    int Close(int fd) override { return inner_.Close(fd); }
    ssize_t Read(int fd, void* buffer, std::size_t size) override { return inner_.Read(fd, buffer, size); }
    ssize_t ReadAt(int fd, void* buffer, std::size_t size, off_t offset) override
    {
        return inner_.ReadAt(fd, buffer, size, offset);
    }
    ssize_t Write(int fd, const void* buffer, std::size_t size) override { return inner_.Write(fd, buffer, size); }
    off_t Offset(int fd) override { return inner_.Offset(fd); }
    int Truncate(int fd, off_t size) override { return inner_.Truncate(fd, size); }
    int Sync(int fd) override { return inner_.Sync(fd); }
    int SyncDirectory(const std::string& dir) override { return inner_.SyncDirectory(dir); }
    int Stat(int fd, struct stat& st) override { return inner_.Stat(fd, st); }
    int StatPath(const std::string& path, struct stat& st) override { return inner_.StatPath(path, st); }
    int LinkStat(const std::string& path, struct stat& st) override { return inner_.LinkStat(path, st); }
    int Identify(int fd, FileIdentity& id) override { return inner_.Identify(fd, id); }
    int IdentifyPath(const std::string& path, FileIdentity& id) override { return inner_.IdentifyPath(path, id); }
    int ReadLink(const std::string& path, std::string& text) override { return inner_.ReadLink(path, text); }
    bool MayWrite(const std::string& path) override { return inner_.MayWrite(path); }
    bool IsTerminal(int fd) override { return inner_.IsTerminal(fd); }
    int Rename(const std::string& from, const std::string& to) override { return inner_.Rename(from, to); }
    int RenameNoReplace(const std::string& from, const std::string& to) override
    {
        return inner_.RenameNoReplace(from, to);
    }
    int Link(const std::string& from, const std::string& to) override { return inner_.Link(from, to); }
    int LinkUnnamed(int fd, const std::string& to) override { return inner_.LinkUnnamed(fd, to); }
    int Unlink(const std::string& path) override { return inner_.Unlink(path); }
    void AdoptAttributes(int fd, const std::string& old, const struct stat& oldStat) override
    {
        inner_.AdoptAttributes(fd, old, oldStat);
    }
    std::string TemporaryDirectory() override { return inner_.TemporaryDirectory(); }
    std::uint64_t NameBits() override { return inner_.NameBits(); }

protected:
    FileLayer& inner() { return inner_; }

private:
    FileLayer& inner_;
};

}  // namespace zarvelo
