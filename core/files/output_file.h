#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/files/file_end.h"
#include "core/files/file_ref.h"
#include "core/files/target_policy.h"

namespace zarvelo {

namespace detail {
class TargetWay;
}

// The target of a transform. A regular file is written to a temporary file
// in its directory (unnamed where the file system allows it) and only put in
// place by Commit, so a failed or interrupted run leaves an existing target
// as it was and no partial file under its name. Devices, pipes and
// descriptors handed in by the caller are written directly.
//
// Where no file may be made beside an existing target that may itself be
// written (a directory the user may not write), the result is staged in the
// user's temporary folder and copied over the target once complete; where
// even that cannot be, the target is written in place if the policy allows,
// and its old content is then lost if the run fails midway.
class OutputFile : public FileEnd {
public:
    explicit OutputFile(FileLayer& files, const std::atomic<int>* stop = nullptr);
    ~OutputFile();

    // TargetNotOpened when the target may not be written: a directory, a
    // read-only file, a missing or unwritable directory, an empty path;
    // TargetExists when it exists and the policy does not replace it;
    // TargetOnlyInPlace when only writing in place is left and the policy
    // does not allow it. A new target gets `permissions` (the source's) less
    // the umask, 0666 less the umask without them; an existing one keeps its
    // own permissions, owner where we may, and extended attributes.
    TransformResult Open(const FileRef& target, std::optional<mode_t> permissions = std::nullopt,
                         const TargetPolicy& policy = {});
    // Writes all bytes or fails.
    bool Write(const std::uint8_t* data, std::size_t size);
    // Flushes the data to the device and puts the file in place: Done,
    // TargetExists when a file took the target's name meanwhile and the
    // policy does not replace it, else TargetNotWritten.
    TransformResult Commit();
    // Drops what was written, unless committed. Removes only what this
    // object created.
    void Discard();

    // Where the complete result was kept when copying it over the target
    // failed (the target is damaged then); empty otherwise.
    const std::string& keptResult() const { return kept_; }

private:
    std::unique_ptr<detail::TargetWay> way_;
    std::uint64_t written_ = 0;
    std::string kept_;
};

}  // namespace zarvelo
