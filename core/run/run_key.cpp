#include "core/run/run_key.h"

#include <memory>

#include "core/key/secure_wipe.h"
#include "core/key/windows1252.h"
#include "core/run/messages.h"

namespace zarvelo {

KeyInput TypedKey(std::string_view typedUtf8)
{
    auto typed = std::make_shared<SecretString>(typedUtf8);
    return [typed](SecretString& keyUtf8) {
        keyUtf8 = *typed;
        SecureWipe(*typed);
        return true;
    };
}

RunKey::~RunKey() { SecureWipe(text_); }

const std::optional<RunOutcome>& RunKey::Take()
{
    std::lock_guard lock(mutex_);
    if (taken_) return refusal_;
    taken_ = true;
    SecretString keyUtf8;
    if (!input_ || !input_(keyUtf8)) {
        SecureWipe(keyUtf8);
        refusal_ = RefusalOutcome(Refusal::NoKey, "");
        return refusal_;
    }
    if (keyUtf8.empty()) {
        refusal_ = RefusalOutcome(Refusal::EmptyKey, messages::kEmptyKey);
        return refusal_;
    }
    const bool converted = Utf8ToWindows1252(keyUtf8, text_);
    SecureWipe(keyUtf8);
    if (!converted) refusal_ = RefusalOutcome(Refusal::KeyNotWindows1252, messages::kKeyNotWindows1252);
    return refusal_;
}

}  // namespace zarvelo
