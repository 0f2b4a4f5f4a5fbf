#pragma once

// The four ways a target is written, one file each; OutputFile chooses.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/files/temporary_names.h"
#include "core/files/transform_result.h"

namespace zarvelo {

class FileLayer;

namespace detail {

// A target while it is written: the run writes to fd(), and Commit makes what
// was written the target.
class TargetWay {
public:
    explicit TargetWay(FileLayer& files) : files_(files) {}
    virtual ~TargetWay() = default;
    TargetWay(const TargetWay&) = delete;
    TargetWay& operator=(const TargetWay&) = delete;

    int fd() const { return fd_; }
    // Flushes the `written` bytes to the device and puts them in place. Done;
    // TargetExists when another file took the target's name meanwhile (only
    // where the policy does not replace); else TargetNotWritten, with the
    // reason in error().
    virtual TransformResult Commit(std::uint64_t written) = 0;
    // Drops what was written, unless committed; removes only what this way
    // made, and never a result it keeps.
    virtual void Discard() = 0;

    int error() const { return error_; }
    // Where the complete result stays when it could not be copied over the
    // target; the target is damaged then.
    const std::string& kept() const { return kept_; }

protected:
    TransformResult Failed(int error, TransformResult result = TransformResult::TargetNotWritten)
    {
        error_ = error;
        return result;
    }

    FileLayer& files_;
    int fd_ = -1;
    int error_ = 0;
    std::string kept_;
};

// Devices, pipes and the caller's descriptors: written as they are, never
// removed. `owned`: ours to close.
std::unique_ptr<TargetWay> DirectTarget(FileLayer& files, int fd, bool owned);

// A temporary file beside the target, unnamed where the file system allows
// it, which Commit puts in place: by a name given to the unnamed file (a link
// never replaces), else by renameat2's RENAME_NOREPLACE, else by link and
// unlink; with `replace`, by a rename over the old target. Where the rename
// over it is refused (a sticky directory, the target someone else's), the
// complete file is copied over the target. `old`: the existing target, whose
// attributes the new file takes. None with the reason in `error`.
std::unique_ptr<TargetWay> BesideTarget(FileLayer& files, const std::string& target, mode_t mode,
                                        const struct stat* old, bool replace, int& error);

// For an existing target that no file may be made beside: the complete
// result is written to a temporary file in the user's temporary folder, and
// Commit copies it over the target once it is synced. If the copy fails, the
// result stays there, named by kept(). None with the reason in `error` when
// the target cannot be opened for writing (`targetFailed`) or nothing can be
// made in the temporary folder.
std::unique_ptr<TargetWay> StagedTarget(FileLayer& files, const std::string& target, int& error, bool& targetFailed);

// The existing target itself, cut to its new length by Commit: a run that
// fails midway loses the old content.
std::unique_ptr<TargetWay> InPlaceTarget(FileLayer& files, const std::string& target, int& error);

// Copies the whole of `from` over the open file `target` from its start,
// cuts it to that length and flushes it. Not stopped by a stop signal: a
// copy broken off is a damaged target. False with the reason in `error`.
bool CopyOver(FileLayer& files, int from, int target, int& error);

}  // namespace detail

}  // namespace zarvelo
