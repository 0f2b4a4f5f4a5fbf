#include "core/identify.h"
#include "recover/content_check.h"
#include "recover/content_filter.h"

namespace zarvelo::recover {

namespace {

class LibmagicCheck final : public ContentCheck {
public:
    bool Ready() const { return judge_.Ready(); }
    bool MayRecognise(std::span<const std::uint8_t> bytes, bool cut) override
    {
        return LooksLikeText(bytes, cut) || !LooksRandom(bytes) || HasKnownSignature(bytes);
    }
    bool Recognises(std::span<const std::uint8_t> bytes, bool cut) override
    {
        return judge_.Judge(bytes, cut).has_value();
    }

private:
    ContentJudge judge_;
};

}  // namespace

ContentCheckFactory LibmagicContentCheck()
{
    return []() -> std::unique_ptr<ContentCheck> {
        auto check = std::make_unique<LibmagicCheck>();
        if (!check->Ready()) return nullptr;
        return check;
    };
}

}  // namespace zarvelo::recover
