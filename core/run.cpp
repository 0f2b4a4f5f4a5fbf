#include "core/run.h"

#include <array>
#include <span>

#include "core/block_file.h"
#include "core/keyed_algorithm.h"
#include "core/messages.h"
#include "core/path_compare.h"
#include "core/rc4_file.h"
#include "core/secure_wipe.h"
#include "core/windows1252.h"

namespace zarvelo {

namespace {

RunOutcome Refused(Refusal why, const char* message)
{
    RunOutcome o = FailureOutcome(message, messages::kCaptionError);
    o.refusal = why;
    return o;
}

TransformResult Dispatch(const RunRequest& r, Algorithm algorithm, const TransformOptions& options)
{
    return WithKeyedAlgorithm<TransformResult>(
        algorithm, r.keyText,
        [&](auto encrypt, auto decrypt, const auto& key) {
            // The first two arguments are empty tags that only carry a cipher type, which decltype
            // recovers; the types differ by direction for Blowfish alone. A folded key is a
            // temporary wiped once this call returns, so no reference to it may be kept.
            return r.direction == Direction::Encrypt
                       ? EncryptBlockFile<typename decltype(encrypt)::type>(r.source, r.target, key, options)
                       : DecryptBlockFile<typename decltype(decrypt)::type>(r.source, r.target, key, options);
        },
        // Both directions are the same two calls.
        [&](Rc4State& state) { return Rc4CryptFile(state, r.source, r.target, options); });
}

}  // namespace

RunOutcome FailureOutcome(std::string message, std::string caption)
{
    RunOutcome o;
    o.status = messages::kStatusFailure;
    o.message = std::move(message);
    o.caption = std::move(caption);
    o.showMessage = true;
    return o;
}

std::optional<RunOutcome> RefuseRequest(const FileRef& source, const FileRef& target, std::string_view keyText)
{
    // Besides the original's comparison of the texts, two names of one file
    // (links, relative against absolute paths) are the same file too: writing
    // the target would destroy the source.
    if (PathTextsEqual(source.path, target.path) || SameFile(source, target))
        return Refused(Refusal::SameFile, messages::kSameFile);
    // Keeps the rule of WithKeyedAlgorithm that the key text is not empty. Calling RunTransform
    // directly skips this check.
    if (keyText.empty()) return Refused(Refusal::EmptyKey, messages::kEmptyKey);
    return std::nullopt;
}

std::optional<RunOutcome> TakeKeyText(RunRequest& request, std::string& keyUtf8)
{
    const bool converted = Utf8ToWindows1252(keyUtf8, request.keyText);
    SecureWipe(keyUtf8);
    if (!converted) return Refused(Refusal::KeyNotWindows1252, messages::kKeyNotWindows1252);
    return std::nullopt;
}

std::optional<RunOutcome> TakeKeyText(RunRequest& request, SecretString& keyUtf8)
{
    const bool converted = Utf8ToWindows1252(keyUtf8, request.keyText);
    SecureWipe(keyUtf8);
    if (!converted) return Refused(Refusal::KeyNotWindows1252, messages::kKeyNotWindows1252);
    return std::nullopt;
}

RunOutcome RunTransform(const RunRequest& request, const TransformOptions& options)
{
    const char* caption = request.direction == Direction::Encrypt ? messages::kCaptionEncrypt : messages::kCaptionDecrypt;
    if (!request.algorithm) {
        // The message is empty but showMessage is still true, so a front end has to look at the
        // refusal to tell the reason.
        RunOutcome o = FailureOutcome("", caption);
        o.refusal = Refusal::NoAlgorithm;
        return o;
    }
    int error = 0;
    // Works on a copy so that the error number lands in this outcome; a pointer the caller put in
    // options.error is not written to.
    TransformOptions withError = options;
    withError.error = &error;
    const TransformResult result = Dispatch(request, *request.algorithm, withError);

    RunOutcome o;
    switch (result) {
    case TransformResult::Done:
        o.status = messages::kStatusSuccess;
        break;
    case TransformResult::Cancelled:
        o.status = messages::kStatusCancelled;
        break;
    case TransformResult::KeyRefused: o = FailureOutcome("", caption); break;
    case TransformResult::SourceNotOpened: o = FailureOutcome(messages::kSourceNotOpened, caption); break;
    case TransformResult::TargetNotOpened: o = FailureOutcome(messages::kTargetNotOpened, caption); break;
    case TransformResult::SourceNotRead: o = FailureOutcome(messages::kSourceNotRead, caption); break;
    case TransformResult::TargetNotWritten: o = FailureOutcome(messages::kTargetNotWritten, caption); break;
    case TransformResult::NotAContainer: o = FailureOutcome(messages::kNotAContainer, caption); break;
    }
    // Set after the switch, because FailureOutcome replaces the whole outcome and would drop
    // values stored earlier.
    o.result = result;
    o.error = error;
    return o;
}

RunOutcome ExecuteRequest(const RunRequest& request, const TransformOptions& options)
{
    if (auto refused = RefuseRequest(request.source, request.target, request.keyText)) return *refused;
    return RunTransform(request, options);
}

}  // namespace zarvelo
