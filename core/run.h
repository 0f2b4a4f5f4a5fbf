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

// The refusals that come before anything is read or opened, in the original
// order: the same file (by text, and by identity), then an empty key text.
std::optional<RunOutcome> RefuseRequest(const FileRef& source, const FileRef& target, std::string_view keyText);
RunOutcome KeyEncodingRefusal();

// Prepares the key and runs the chosen algorithm's transform; no refusals.
RunOutcome RunTransform(const RunRequest& request, const TransformOptions& options = {});

// The whole run without a window: refusals, transform, report.
RunOutcome ExecuteRequest(const RunRequest& request, const TransformOptions& options = {});

// The window operations a run needs; the main dialog supplies them.
class RunHost {
public:
    enum class Field { Source, Target, Key };
    virtual ~RunHost() = default;
    // The field's whole text, UTF-8 as the desktop gives it.
    virtual std::string ReadText(Field field) = 0;
    virtual void SetStatus(const std::string& text) = 0;
    // A modal box with one OK button and no icon; returns when it is closed.
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    virtual void BeginWait() = 0;
    virtual void EndWait() = 0;
    // True exactly when the radio button with this identifier is checked.
    virtual bool IsChecked(int buttonId) = 0;
    // Progress of a long run and the user's cancel; none by default.
    virtual ProgressFn Progress() { return {}; }
};

// A run as the dialog's "Ausführen" button starts it: reads the inputs
// through the host and shows the outcome through it.
void ExecuteRun(RunHost& host);

}  // namespace zarvelo
