#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/transform_options.h"
#include "core/types.h"

namespace zarvelo {

// Why a run did not get as far as a transform.
enum class Refusal { None, SameFile, EmptyKey, KeyNotWindows1252, NoAlgorithm };

// Everything a run reports: the status line, and the message box unless the
// run succeeded or was cancelled.
struct RunOutcome {
    Refusal refusal = Refusal::None;
    std::optional<TransformResult> result;  // none when no transform ran
    std::string status;
    std::string message;
    std::string caption;
    bool showMessage = false;
    // The system's error number behind a failed open, read or write; 0 when
    // there was none (the dialog's boxes do not show it).
    int error = 0;

    bool Succeeded() const { return result == TransformResult::Done; }
};

// A failed run's report: the failure status and a box with the message
// under the caption. Every failure that core and the front ends report is
// built here.
RunOutcome FailureOutcome(std::string message, std::string caption);

// The refusals that come before anything is read or opened, in the original
// order: the same file (by text, and by identity), then an empty key text.
std::optional<RunOutcome> RefuseRequest(const FileRef& source, const FileRef& target, std::string_view keyText);

// The key as typed (UTF-8, as the desktop and the terminal give it) becomes
// the request's Windows-1252 key text. `keyUtf8` is wiped, and no other copy
// is left behind. Refuses a key with a character outside Windows-1252.
std::optional<RunOutcome> TakeKeyText(RunRequest& request, std::string& keyUtf8);
std::optional<RunOutcome> TakeKeyText(RunRequest& request, SecretString& keyUtf8);

// Prepares the key and runs the chosen algorithm's transform; no refusals.
RunOutcome RunTransform(const RunRequest& request, const TransformOptions& options = {});

// The whole run without a window: refusals, transform, report.
RunOutcome ExecuteRequest(const RunRequest& request, const TransformOptions& options = {});

}  // namespace zarvelo
