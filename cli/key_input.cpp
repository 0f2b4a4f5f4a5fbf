#include "cli/key_input.h"

namespace zarvelo::cli {

KeyStatus FinishKeyLine(SecretString& key)
{
    if (!key.empty() && key.back() == '\r') key.pop_back();
    if (key.size() > kMaxKeyLine) {
        SecureWipe(key);
        return KeyStatus::TooLong;
    }
    static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (key.view().starts_with(kByteOrderMark)) key.assign(key.view().substr(kByteOrderMark.size()));
    return KeyStatus::Read;
}

KeyStatus AskForKey(bool confirm, SecretString& key, const AskQuestion& ask)
{
    KeyStatus status = ask("Schlüssel: ", key);
    // An empty key is refused anyway; asking again for it would only delay that.
    if (status == KeyStatus::Read && confirm && !key.empty()) {
        SecretString again;
        status = ask("Schlüssel wiederholen: ", again);
        if (status == KeyStatus::Read && again != key) status = KeyStatus::Mismatch;
        SecureWipe(again);
    }
    return status;
}

}  // namespace zarvelo::cli
