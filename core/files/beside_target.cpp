#include <cerrno>

#include "core/files/file_layer.h"
#include "core/files/paths.h"
#include "core/files/target_ways.h"

namespace zarvelo::detail {

namespace {

constexpr const char* kPrefix = ".zarvelo-";
// Tries at a fresh name when one is taken; ten random letters rarely meet.
constexpr int kNameAttempts = 16;

bool LacksPermission(int error) { return error == EACCES || error == EPERM; }

// The file system keeps no second name of a file (vfat, some FUSE file systems).
bool NoHardLinks(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS; }

class Beside final : public TargetWay {
public:
    Beside(FileLayer& files, std::string target, bool exists, bool replace)
        : TargetWay(files), target_(std::move(target)), dir_(DirectoryOf(target_)), exists_(exists), replace_(replace)
    {
    }
    ~Beside() override { Discard(); }

    bool Open(mode_t mode)
    {
        fd_ = files_.CreateUnnamed(dir_, mode);
        if (fd_ >= 0) {
            unnamed_ = true;
            return true;
        }
        if (errno != EOPNOTSUPP) {
            error_ = errno;
            return false;
        }
        // File systems without unnamed temporary files get a named one.
        int why = EEXIST;
        for (int attempt = 0; why == EEXIST && attempt < kNameAttempts; ++attempt)
            why = Name([&] { return (fd_ = files_.CreateExclusive(temp_, mode)) >= 0 ? 0 : errno; });
        error_ = why;
        return why == 0;
    }

    TransformResult Commit(std::uint64_t) override
    {
        if (files_.Sync(fd_) != 0) return Failed(errno);
        if (!replace_ || !exists_) {
            // A new target gets the file's name at once: a link never
            // replaces, so there is no instant at which a kill leaves a stray
            // name, and no file that took the name meanwhile is lost.
            if (unnamed_) {
                if (files_.LinkUnnamed(fd_, target_) == 0) return Placed();
                if (errno != EEXIST) return Failed(errno);
                if (!replace_) return Failed(EEXIST, TransformResult::TargetExists);
            } else if (!replace_) {
                return PlaceWithoutReplacing();
            }
        }
        // Replacing: a file can only take another's place by a rename, so an
        // unnamed one gets a temporary name first.
        if (unnamed_) {
            int why = EEXIST;
            for (int attempt = 0; why == EEXIST && attempt < kNameAttempts; ++attempt)
                why = Name([&] { return files_.LinkUnnamed(fd_, temp_) == 0 ? 0 : errno; });
            if (why != 0) return Failed(why);
        }
        if (files_.Rename(temp_, target_) == 0) {
            Forget();
            return Placed();
        }
        const int why = errno;
        if (!(exists_ && LacksPermission(why))) return Failed(why);
        return CopyOverTarget();
    }

    void Discard() override
    {
        if (fd_ >= 0) files_.Close(fd_);
        fd_ = -1;
        if (!temp_.empty()) files_.Unlink(temp_);
        Forget();
    }

private:
    // Makes a fresh temporary name, registered for the signal handler before
    // `make` creates it; on failure forgets it again. Returns make's error.
    template <class Make>
    int Name(Make make)
    {
        temp_ = TemporaryName(files_, dir_, kPrefix);
        registered_ = RegisteredName(temp_);
        const int why = make();
        if (why != 0) Forget();
        return why;
    }

    void Forget()
    {
        temp_.clear();
        registered_.Forget();
    }

    // The named temporary file under the target's name, which nobody has.
    TransformResult PlaceWithoutReplacing()
    {
        if (files_.RenameNoReplace(temp_, target_) == 0) {
            Forget();
            return Placed();
        }
        if (errno == EEXIST) return Failed(EEXIST, TransformResult::TargetExists);
        if (errno != EINVAL) return Failed(errno);
        // The file system cannot refuse to replace by a rename (NFS): a
        // second name, which a link never takes from another file, then the
        // first one goes.
        if (files_.Link(temp_, target_) == 0) {
            files_.Unlink(temp_);
            Forget();
            return Placed();
        }
        if (errno == EEXIST) return Failed(EEXIST, TransformResult::TargetExists);
        if (!NoHardLinks(errno)) return Failed(errno);
        // Nor a second name: the name is taken by an empty file of our own,
        // made only where there is none, and the complete file renamed over it.
        const int placeholder = files_.CreateExclusive(target_, 0600);
        if (placeholder < 0) return errno == EEXIST ? Failed(EEXIST, TransformResult::TargetExists) : Failed(errno);
        files_.Close(placeholder);
        if (files_.Rename(temp_, target_) != 0) {
            const int why = errno;
            files_.Unlink(target_);
            return Failed(why);
        }
        Forget();
        return Placed();
    }

    // For a directory that lets us make a file but not rename it over the
    // target (sticky, the target someone else's).
    TransformResult CopyOverTarget()
    {
        const int target = files_.OpenForWriting(target_);
        if (target < 0) return Failed(errno);
        // Once the copy begins, the complete result is all there is; no
        // clean-up may take it.
        registered_.Forget();
        int why = 0;
        const bool copied = CopyOver(files_, fd_, target, why);
        files_.Close(target);
        if (!copied) {
            kept_ = temp_;
            temp_.clear();
            return Failed(why);
        }
        files_.Unlink(temp_);
        Forget();
        files_.Close(fd_);
        fd_ = -1;
        return TransformResult::Done;
    }

    // Makes the new name last through a crash. The file is complete and in
    // place by now, and a lost name would only bring back the old state, so
    // a failure here is no failure of the run.
    TransformResult Placed()
    {
        (void)files_.SyncDirectory(dir_);
        files_.Close(fd_);
        fd_ = -1;
        return TransformResult::Done;
    }

    std::string target_;
    std::string dir_;
    bool exists_;
    bool replace_;
    bool unnamed_ = false;  // made by CreateUnnamed, and named only by Commit
    std::string temp_;      // a name this object made and must remove on failure
    RegisteredName registered_;
};

}  // namespace

std::unique_ptr<TargetWay> BesideTarget(FileLayer& files, const std::string& target, mode_t mode,
                                        const struct stat* old, bool replace, int& error)
{
    auto way = std::make_unique<Beside>(files, target, old != nullptr, replace);
    if (!way->Open(mode)) {
        error = way->error();
        return nullptr;
    }
    // The new file takes the old one's place, so it keeps its rights and,
    // where we may, its owner and its extended attributes.
    if (old) files.AdoptAttributes(way->fd(), target, *old);
    return way;
}

}  // namespace zarvelo::detail
