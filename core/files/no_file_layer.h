/*
 * Answers the whole FileLayer interface without touching a system: calls that can report failure
 * go through one shared helper that sets errno, and the rest return a fixed neutral value. A
 * derived layer overrides the calls it serves and inherits refusal for the others.
 */
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

#include "core/files/file_layer.h"

namespace zarvelo {

// Every call fails with `error`: a platform without files of its own (the
// browser), and the base of a layer that serves only some descriptors.
class NoFileLayer : public FileLayer {
public:
    // `error` must not be EINTR, on which OutputFile::Write tries again. ENOENT from StatPath
    // means a new target to OutputFile::Open, which then goes on; other values end it there.
    explicit NoFileLayer(int error) : error_(error) {}

    int OpenForReading(const std::string&) override { return Refuse(); }
    int OpenForWriting(const std::string&) override { return Refuse(); }
    int CreateExclusive(const std::string&, mode_t) override { return Refuse(); }
    int CreateUnnamed(const std::string&, mode_t) override { return Refuse(); }
    int Close(int) override { return Refuse(); }
    ssize_t Read(int, void*, std::size_t) override { return Refuse(); }
    ssize_t ReadAt(int, void*, std::size_t, off_t) override { return Refuse(); }
    ssize_t Write(int, const void*, std::size_t) override { return Refuse(); }
    off_t Offset(int) override { return Refuse(); }
    int Truncate(int, off_t) override { return Refuse(); }
    int Sync(int) override { return Refuse(); }
    int SyncDirectory(const std::string&) override { return Refuse(); }
    int Stat(int, struct stat&) override { return Refuse(); }
    int StatPath(const std::string&, struct stat&) override { return Refuse(); }
    int LinkStat(const std::string&, struct stat&) override { return Refuse(); }
    int ReadLink(const std::string&, std::string&) override { return Refuse(); }
    // Leaves errno alone, yet OutputFile::Open reports errno after a false here, so a layer whose
    // StatPath succeeds needs its own.
    bool MayWrite(const std::string&) override { return false; }
    bool IsTerminal(int) override { return false; }
    int Rename(const std::string&, const std::string&) override { return Refuse(); }
    int RenameNoReplace(const std::string&, const std::string&) override { return Refuse(); }
    int Link(const std::string&, const std::string&) override { return Refuse(); }
    int LinkUnnamed(int, const std::string&) override { return Refuse(); }
    int Unlink(const std::string&) override { return Refuse(); }
    void AdoptAttributes(int, const std::string&, const struct stat&) override {}
    std::string TemporaryDirectory() override { return {}; }
    // With 0, TemporaryName always ends in "aaaaaaaaaa.tmp", so a layer that creates files needs
    // varying bits.
    std::uint64_t NameBits() override { return 0; }

protected:
    // The -1 converts unchanged to int, ssize_t and off_t, so one helper serves all three.
    int Refuse() const
    {
        errno = error_;
        return -1;
    }

private:
    int error_;
};

}  // namespace zarvelo
