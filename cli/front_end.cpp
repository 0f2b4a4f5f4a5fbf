/*
 * Hands the parsed call to the runner only when parsing has not already ended it.
 */
#include "cli/front_end.h"

#include "cli/command_line.h"
#include "cli/run_call.h"

namespace zarvelo::cli {

int CommandLineMain(int argc, char** argv, const RequestRunner& run)
{
    Call call;
    // A value need not mean failure: --help ends here with 0.
    if (auto ended = ParseCall(argc, argv, call)) return *ended;
    return RunCall(call, run);
}

}  // namespace zarvelo::cli
