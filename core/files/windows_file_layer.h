#pragma once

#include <chrono>
#include <string>

#include "core/files/file_layer.h"

namespace zarvelo {

// The file layer of Windows: the system's own calls on handles, with paths
// in UTF-8 turned into UTF-16 at the call. A descriptor is a C run-time
// descriptor over the handle (so 0, 1 and 2 are the standard handles), but
// every read and write goes to the handle itself: nothing is translated, a
// file is bytes whatever the run-time's text mode would make of LF and CR.
//
// Files are opened letting others read, write and delete them, as files on
// Linux are: so a temporary can be renamed while it is open, and the user's
// viewer does not lock a source. Where another program holds a file without
// sharing it (an antivirus scanner, an indexer, an editor), Windows refuses
// the open or the rename with a sharing violation, which is not a lack of
// permission: it is tried again for `sharingWait`, then reported as EBUSY.
// Only ERROR_ACCESS_DENIED becomes EACCES, and so only it leads the run to
// write beside the target's folder or into the target itself.
class WindowsFileLayer : public FileLayer {
public:
    explicit WindowsFileLayer(std::chrono::milliseconds sharingWait = std::chrono::milliseconds(1000))
        : sharingWait_(sharingWait)
    {
    }

    int OpenForReading(const std::string& path) override;
    int OpenForWriting(const std::string& path) override;
    int CreateExclusive(const std::string& path, mode_t mode) override;
    // Windows has no unnamed files: EOPNOTSUPP, and targets take named ones.
    int CreateUnnamed(const std::string& dir, mode_t mode) override;
    int Close(int fd) override;
    ssize_t Read(int fd, void* buffer, std::size_t size) override;
    ssize_t ReadAt(int fd, void* buffer, std::size_t size, off_t offset) override;
    ssize_t Write(int fd, const void* buffer, std::size_t size) override;
    off_t Offset(int fd) override;
    int Truncate(int fd, off_t size) override;
    int Sync(int fd) override;
    // Renames are written through (MOVEFILE_WRITE_THROUGH): nothing to do.
    int SyncDirectory(const std::string& dir) override;
    // st_dev is the volume's serial number; st_ino, 16 bits wide in the C
    // run-time, is 0 (identity is Identify's business).
    int Stat(int fd, struct stat& st) override;
    int StatPath(const std::string& path, struct stat& st) override;
    // Symbolic links are followed and never reported: taking one takes a
    // privilege that Windows users seldom have.
    int LinkStat(const std::string& path, struct stat& st) override;
    int ReadLink(const std::string& path, std::string& text) override;
    bool MayWrite(const std::string& path) override;
    bool IsTerminal(int fd) override;
    int Rename(const std::string& from, const std::string& to) override;
    int RenameNoReplace(const std::string& from, const std::string& to) override;
    int Link(const std::string& from, const std::string& to) override;
    int LinkUnnamed(int fd, const std::string& to) override;
    int Unlink(const std::string& path) override;
    // The hidden, system and archive attributes; the ACL is the folder's, as
    // for any new file in it.
    void AdoptAttributes(int fd, const std::string& old, const struct stat& oldStat) override;
    std::string TemporaryDirectory() override;
    std::uint64_t NameBits() override;
    int Identify(int fd, FileIdentity& id) override;
    int IdentifyPath(const std::string& path, FileIdentity& id) override;

private:
    std::chrono::milliseconds sharingWait_;
};

// UTF-8 and UTF-16 as the system's calls take them; false for a text that
// is not valid UTF-8 (or UTF-16).
bool WidenUtf8(const std::string& text, std::wstring& wide);
bool NarrowToUtf8(const std::wstring& wide, std::string& text);

// The errno number that the layer reports for a Windows error.
int ErrnoOfWindowsError(unsigned long error);

}  // namespace zarvelo
