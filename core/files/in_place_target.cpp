#include <cerrno>

#include "core/files/file_layer.h"
#include "core/files/target_ways.h"

namespace zarvelo::detail {

namespace {

class InPlace final : public TargetWay {
public:
    using TargetWay::TargetWay;
    ~InPlace() override { Discard(); }

    bool Open(const std::string& target)
    {
        // Not cut yet: a run that fails before its first write leaves the
        // old content whole.
        fd_ = files_.OpenForWriting(target);
        error_ = fd_ < 0 ? errno : 0;
        return fd_ >= 0;
    }

    TransformResult Commit(std::uint64_t written) override
    {
        if (files_.Truncate(fd_, static_cast<off_t>(written)) != 0 || files_.Sync(fd_) != 0) return Failed(errno);
        Discard();
        return TransformResult::Done;
    }

    void Discard() override
    {
        if (fd_ >= 0) files_.Close(fd_);
        fd_ = -1;
    }
};

}  // namespace

std::unique_ptr<TargetWay> InPlaceTarget(FileLayer& files, const std::string& target, int& error)
{
    auto way = std::make_unique<InPlace>(files);
    if (way->Open(target)) return way;
    error = way->error();
    return nullptr;
}

}  // namespace zarvelo::detail
