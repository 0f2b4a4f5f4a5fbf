#pragma once

#include <optional>
#include <string>

#include "core/files/transform_result.h"

namespace zarvelo {

// Why a run did not get as far as a transform.
enum class Refusal {
    None,
    SameFile,
    TargetExists,       // an existing target, and the policy does not replace it
    TerminalTarget,     // a terminal, and the policy does not write one
    NoKey,              // the key's source gave none; the front end has said why
    EmptyKey,
    KeyNotWindows1252,
    NoAlgorithm,
    NotIdentified,      // no algorithm gives recognisable content (decrypt -a auto)
    Ambiguous,          // more than one does
};

// Which of the run's files a failure is about.
enum class FailedFile { None, Source, Target };

// Everything a run reports: the status line, and the message box unless the
// run succeeded or was cancelled.
struct RunOutcome {
    Refusal refusal = Refusal::None;
    std::optional<TransformResult> result;  // none when no transform ran
    std::string status;
    std::string message;
    std::string caption;
    // A further sentence for the box, after the message: where a complete
    // result was kept when the target could not be written over.
    std::string note;
    bool showMessage = false;
    // The system's error number behind a failed open, read or write; 0 when
    // there was none (the dialog's boxes do not show it).
    int error = 0;
    FailedFile failed = FailedFile::None;
    std::string keptResult;  // the path the note names

    bool Succeeded() const { return result == TransformResult::Done; }
};

// A failed run's report: the failure status and a box with the message
// under the caption. Every failure that core and the front ends report is
// built here.
RunOutcome FailureOutcome(std::string message, std::string caption);

// A refusal before any transform, under the caption "Fehler".
RunOutcome RefusalOutcome(Refusal why, std::string message);

// The line below a box's message that says where and why: the failed file's
// path and the system's reason, "/a/b: Keine Berechtigung"; either alone,
// or nothing when the outcome has neither.
std::string FailureDetail(const RunOutcome& outcome, const std::string& sourcePath, const std::string& targetPath);

}  // namespace zarvelo
