#pragma once

// The judge of `identify` as the key search asks it, behind an interface so
// that the search does not depend on libmagic: builds without it search
// only by the old program's traces, and say so.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace zarvelo::recover {

class ContentCheck {
public:
    virtual ~ContentCheck() = default;
    // A necessary test for Recognises, a thousand times cheaper: text,
    // structure (bytes less uniform than random ones) or a known signature.
    virtual bool MayRecognise(std::span<const std::uint8_t> bytes, bool cut) = 0;
    // The judge: content of a known kind. `cut`: a prefix of longer content.
    virtual bool Recognises(std::span<const std::uint8_t> bytes, bool cut) = 0;
};

// Makes one check per thread that judges (a check is not thread-safe).
using ContentCheckFactory = std::function<std::unique_ptr<ContentCheck>()>;

// libmagic's check, or an empty factory in builds without it.
ContentCheckFactory LibmagicContentCheck();

}  // namespace zarvelo::recover
