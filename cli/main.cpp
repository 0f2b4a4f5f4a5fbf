// zarvelo-cli: the command line's front end, each run it asks for run by the
// core.

#include "cli/front_end.h"
#include "core/run/run.h"

int main(int argc, char** argv)
{
    return zarvelo::cli::CommandLineMain(argc, argv, [](const zarvelo::RunRequest& request,
                                                        const zarvelo::TransformOptions& options) {
        return zarvelo::ExecuteRun(request, options);
    });
}
