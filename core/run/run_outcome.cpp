/*
 * Builds the reports of failed runs and the line that explains them. RefusalOutcome goes through
 * FailureOutcome, so status, caption and box flag are set in one place. Neither sets error or
 * failed, and these two decide what FailureDetail puts together.
 */
#include "core/run/run_outcome.h"

#include "core/run/messages.h"
#include "core/run/reasons.h"

namespace zarvelo {

RunOutcome FailureOutcome(std::string message, std::string caption)
{
    RunOutcome o;
    o.status = messages::kStatusFailure;
    o.message = std::move(message);
    o.caption = std::move(caption);
    o.showMessage = true;
    return o;
}

RunOutcome RefusalOutcome(Refusal why, std::string message)
{
    RunOutcome o = FailureOutcome(std::move(message), messages::kCaptionError);
    o.refusal = why;
    return o;
}

std::string FailureDetail(const RunOutcome& outcome, const std::string& sourcePath, const std::string& targetPath)
{
    std::string detail;
    if (outcome.failed == FailedFile::Source) detail = sourcePath;
    if (outcome.failed == FailedFile::Target) detail = targetPath;
    if (outcome.error != 0) detail += (detail.empty() ? "" : ": ") + ReasonText(outcome.error);
    return detail;
}

}  // namespace zarvelo
