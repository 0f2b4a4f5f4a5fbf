#include <cerrno>
#include <vector>

#include "core/files/file_layer.h"
#include "core/files/paths.h"
#include "core/files/target_ways.h"

namespace zarvelo::detail {

namespace {

// Not hidden: where a result has to be kept, the user is told to look for it.
constexpr const char* kPrefix = "zarvelo-";
constexpr int kNameAttempts = 16;

class Staged final : public TargetWay {
public:
    using TargetWay::TargetWay;
    ~Staged() override { Discard(); }

    // False with targetFailed when the target itself cannot be written.
    bool Open(const std::string& target, bool& targetFailed)
    {
        target_ = files_.OpenForWriting(target);
        targetFailed = target_ < 0;
        if (targetFailed) {
            error_ = errno;
            return false;
        }
        // Readable by the user alone, whatever the target's rights: it may
        // hold a plaintext, in a folder that others share.
        const std::string dir = files_.TemporaryDirectory();
        int why = EEXIST;
        for (int attempt = 0; why == EEXIST && attempt < kNameAttempts; ++attempt) {
            stage_ = TemporaryName(files_, dir, kPrefix);
            registered_ = RegisteredName(stage_);
            fd_ = files_.CreateExclusive(stage_, 0600);
            why = fd_ < 0 ? errno : 0;
            if (why != 0) {
                registered_.Forget();
                stage_.clear();
            }
        }
        error_ = why;
        return why == 0;
    }

    TransformResult Commit(std::uint64_t) override
    {
        // Copied over the target only once it is complete and on the device.
        if (files_.Sync(fd_) != 0) return Failed(errno);
        // From here on the staged file may be all there is of the result: no
        // clean-up may take it, a second signal's included.
        registered_.Forget();
        int why = 0;
        if (!CopyOver(files_, fd_, target_, why)) {
            kept_ = stage_;
            stage_.clear();
            return Failed(why);
        }
        files_.Unlink(stage_);
        stage_.clear();
        Discard();
        return TransformResult::Done;
    }

    void Discard() override
    {
        if (fd_ >= 0) files_.Close(fd_);
        fd_ = -1;
        if (!stage_.empty()) files_.Unlink(stage_);
        stage_.clear();
        registered_.Forget();
        if (target_ >= 0) files_.Close(target_);
        target_ = -1;
    }

private:
    int target_ = -1;
    std::string stage_;
    RegisteredName registered_;
};

}  // namespace

std::unique_ptr<TargetWay> StagedTarget(FileLayer& files, const std::string& target, int& error, bool& targetFailed)
{
    auto way = std::make_unique<Staged>(files);
    if (way->Open(target, targetFailed)) return way;
    error = way->error();
    return nullptr;
}

bool CopyOver(FileLayer& files, int from, int target, int& error)
{
    std::vector<std::uint8_t> buffer(1 << 20);
    off_t at = 0;
    for (;;) {
        const ssize_t n = files.ReadAt(from, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return false;
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = files.Write(target, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error = w < 0 ? errno : ENOSPC;
                return false;
            }
            done += w;
        }
        at += n;
    }
    if (files.Truncate(target, at) != 0 || files.Sync(target) != 0) {
        error = errno;
        return false;
    }
    return true;
}

}  // namespace zarvelo::detail
