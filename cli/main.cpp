// zarvelo-cli: the command line's front end, each run it asks for run by the
// core.

#include "cli/front_end.h"
#include "core/run/run.h"

int main(int argc, char** argv) { return zarvelo::cli::CommandLineMain(argc, argv, zarvelo::ExecuteRun); }
