#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/files/file_layer.h"

namespace zarvelo {

// The file layer of Linux and the other POSIX systems: the system calls
// themselves, with O_CLOEXEC and O_NOCTTY on every open.
class PosixFileLayer : public FileLayer {
public:
    // How an unnamed temporary file (O_TMPFILE) can be given a name.
    enum class LinkWay {
        ProcName,    // by its name under /proc/self/fd, which any process may link
        Descriptor,  // by its descriptor (AT_EMPTY_PATH), which takes CAP_DAC_READ_SEARCH
    };

    // `unnamedTemporaries` false takes named temporary files everywhere, as
    // ZARVELO_NO_TMPFILE does for the system's layer.
    explicit PosixFileLayer(bool unnamedTemporaries = true) : unnamedTemporaries_(unnamedTemporaries) {}

    int OpenForReading(const std::string& path) override;
    int OpenForWriting(const std::string& path) override;
    int CreateExclusive(const std::string& path, mode_t mode) override;
    // Where /proc is not mounted (containers, chroots) the way to name the
    // file is found before anything is written to it, so that a run does not
    // write its whole target and then fail to name it.
    int CreateUnnamed(const std::string& dir, mode_t mode) override;
    int Close(int fd) override;
    ssize_t Read(int fd, void* buffer, std::size_t size) override;
    ssize_t ReadAt(int fd, void* buffer, std::size_t size, off_t offset) override;
    ssize_t Write(int fd, const void* buffer, std::size_t size) override;
    off_t Offset(int fd) override;
    int Truncate(int fd, off_t size) override;
    int Sync(int fd) override;
    int SyncDirectory(const std::string& dir) override;
    int Stat(int fd, struct stat& st) override;
    int StatPath(const std::string& path, struct stat& st) override;
    int LinkStat(const std::string& path, struct stat& st) override;
    int ReadLink(const std::string& path, std::string& text) override;
    bool MayWrite(const std::string& path) override;
    bool IsTerminal(int fd) override;
    int Rename(const std::string& from, const std::string& to) override;
    int RenameNoReplace(const std::string& from, const std::string& to) override;
    int Link(const std::string& from, const std::string& to) override;
    int LinkUnnamed(int fd, const std::string& to) override;
    int Unlink(const std::string& path) override;
    void AdoptAttributes(int fd, const std::string& old, const struct stat& oldStat) override;
    std::string TemporaryDirectory() override;
    std::uint64_t NameBits() override;

protected:
    // The two ways one by one, for a test that stands for a system without
    // /proc or without the privilege. CanLinkVia tries the link on a name
    // that always exists, so that it makes nothing.
    virtual int LinkVia(int fd, const std::string& to, LinkWay way);
    virtual bool CanLinkVia(int fd, const std::string& dir, LinkWay way);

private:
    bool unnamedTemporaries_;
    // The way each unnamed file that CreateUnnamed made is to be named.
    std::mutex mutex_;
    std::unordered_map<int, LinkWay> ways_;
};

namespace detail {
// Where the kernel gives no random bits, those of a temporary file's name:
// different on every call in a process, and between processes.
std::uint64_t MixedNameBits();
}  // namespace detail

}  // namespace zarvelo
