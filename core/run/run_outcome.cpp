#include "core/run/run_outcome.h"

#include "core/run/messages.h"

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

}  // namespace zarvelo
