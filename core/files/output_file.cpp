#include "core/files/output_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/files/file_layer.h"
#include "core/files/paths.h"
#include "core/files/target_ways.h"

namespace zarvelo {

namespace {

bool LacksPermission(int error) { return error == EACCES || error == EPERM; }


}  // namespace

OutputFile::OutputFile(FileLayer& files, const std::atomic<int>* stop) : FileEnd(files, stop) {}

OutputFile::~OutputFile() { Discard(); }

TransformResult OutputFile::Open(const FileRef& target, std::optional<mode_t> permissions, const TargetPolicy& policy)
{
    Discard();
    Restart();
    kept_.clear();
    if (target.IsDescriptor()) {
        way_ = detail::DirectTarget(files_, target.fd, false);
        return TransformResult::Done;
    }
    auto refuse = [this](int why, TransformResult result = TransformResult::TargetNotOpened) {
        error_ = why;
        return result;
    };
    if (target.path.empty()) return refuse(ENOENT);
    if (!policy.anyLink)
        if (const int why = RefusedLink(files_, target.path)) return refuse(why);

    // /dev/stdout, /dev/fd/N and >(...) lead to a pipe by a link that only
    // the kernel can follow (its text is "pipe:[N]"): what the path opens as
    // decides, not what its links say.
    struct stat st {};
    if (files_.StatPath(target.path, st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        // A device or a pipe has no directory entry of ours to replace; it is
        // written as it is and never removed. A FIFO blocks the open until a
        // reader comes; a stop ends the wait.
        int fd = -1;
        const TransformResult opened =
            OpenWaiting(&FileLayer::OpenForWriting, target.path, TransformResult::TargetNotOpened, fd);
        if (opened != TransformResult::Done) return opened;
        if (!policy.devices && files_.Stat(fd, st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
            files_.Close(fd);
            return refuse(EEXIST, TransformResult::TargetExists);
        }
        way_ = detail::DirectTarget(files_, fd, true);
        return opened;
    }

    const auto resolved = ResolveLinks(files_, target.path);
    if (!resolved) return refuse(ELOOP);
    const std::string& path = *resolved;
    const bool exists = files_.StatPath(path, st) == 0;
    if (!exists && errno != ENOENT) return refuse(errno);
    if (exists && S_ISDIR(st.st_mode)) return refuse(EISDIR);
    // Refused by the call that would replace it too; this is the early word.
    if (exists && !policy.replace) return refuse(EEXIST, TransformResult::TargetExists);
    // A read-only target is refused as before, although the rename could replace it.
    if (exists && !files_.MayWrite(path)) return refuse(errno);

    // The kernel takes the umask off: a new target is never more open than
    // its source.
    const mode_t mode = exists ? (st.st_mode & 07777) : permissions.value_or(0666);
    int why = 0;
    way_ = detail::BesideTarget(files_, path, mode, exists ? &st : nullptr, policy.replace, why);
    if (way_) return TransformResult::Done;
    if (!(exists && LacksPermission(why))) return refuse(why);

    // Nothing may be made beside the target, but the target may be written.
    bool targetFailed = false;
    int staging = 0;
    way_ = detail::StagedTarget(files_, path, staging, targetFailed);
    if (way_) return TransformResult::Done;
    if (targetFailed) return refuse(staging);
    if (!policy.inPlace) return refuse(why, TransformResult::TargetOnlyInPlace);
    way_ = detail::InPlaceTarget(files_, path, staging);
    return way_ ? TransformResult::Done : refuse(staging);
}

bool OutputFile::Write(const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        if (Stopping()) {
            stopped_ = true;
            return false;
        }
        const ssize_t n = files_.Write(way_->fd(), data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        if (n == 0) {
            error_ = errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        written_ += static_cast<std::uint64_t>(n);
    }
    return true;
}

TransformResult OutputFile::Commit()
{
    if (!way_) return TransformResult::TargetNotWritten;
    const TransformResult committed = way_->Commit(written_);
    if (committed != TransformResult::Done) {
        error_ = way_->error();
        kept_ = way_->kept();
    }
    Discard();
    return committed;
}

void OutputFile::Discard()
{
    if (way_) way_->Discard();
    way_.reset();
    written_ = 0;
}

}  // namespace zarvelo
