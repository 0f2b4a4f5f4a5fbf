#include "cli/front_end.h"

#include <string>

#include "cli/command_line.h"
#include "core/run/exit_codes.h"
#include "core/run/reasons.h"
#include "cli/report.h"
#include "cli/run_call.h"
#include "cli/stop_signal.h"
#include "core/run/messages.h"

namespace zarvelo::cli {

int CommandLineMain(int argc, char** argv, const RequestRunner& run)
{
    Call call;
    int error = 0;
    if (auto ended = ParseCall(argc, argv, call)) {
        // The help and the version are all that a successful early end prints.
        if (*ended != kExitDone || StandardOutputDelivered(error)) return *ended;
        Print(std::string(kProgram) + ": Konnte die Standardausgabe nicht schreiben: " + ReasonText(error) + "\n");
        return kExitFailure;
    }
    const int code = RunCall(call, run);
    // A signal's code stays: SIGPIPE already says that the output was lost.
    if (StandardOutputDelivered(error) || StopSignal()) return code;
    return Fail(messages::kTargetNotWritten, kExitTargetNotWritten, "(Standardausgabe)", error);
}

}  // namespace zarvelo::cli
