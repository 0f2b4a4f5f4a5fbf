#include "core/identify/identify.h"
#include "recover/content_check.h"
#include "recover/content_filter.h"
#include "recover/structured_header.h"

namespace zarvelo::recover {

namespace {

class LibmagicCheck final : public ContentCheck {
public:
    bool Ready() const { return judge_.Ready(); }
    bool MayRecognise(std::span<const std::uint8_t> bytes, bool cut) override
    {
        return LooksLikeText(bytes, cut) || !LooksRandom(bytes) || HasKnownSignature(bytes);
    }
    // The judge of identify lets random-looking content through on a
    // signature of three bytes; a search meets such bytes every few
    // million wrong keys, so there the header must show its structure.
    bool Recognises(std::span<const std::uint8_t> bytes, bool cut) override
    {
        if (LooksRandom(bytes) && !LooksLikeText(bytes, cut) && !StructuredHeader(bytes)) return false;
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
