#include <cerrno>

#include "core/files/file_layer.h"
#include "core/files/target_ways.h"

namespace zarvelo::detail {

namespace {

class Direct final : public TargetWay {
public:
    Direct(FileLayer& files, int fd, bool owned) : TargetWay(files), owned_(owned) { fd_ = fd; }
    ~Direct() override { Discard(); }

    TransformResult Commit(std::uint64_t) override
    {
        // Pipes and character devices cannot be synced; that is no failure.
        if (files_.Sync(fd_) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) return Failed(errno);
        // The data is on its way by now: an error of the close cannot take it back.
        Discard();
        return TransformResult::Done;
    }

    void Discard() override
    {
        if (fd_ >= 0 && owned_) files_.Close(fd_);
        fd_ = -1;
    }

private:
    bool owned_;
};

}  // namespace

std::unique_ptr<TargetWay> DirectTarget(FileLayer& files, int fd, bool owned)
{
    return std::make_unique<Direct>(files, fd, owned);
}

}  // namespace zarvelo::detail
