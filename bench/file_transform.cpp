// A whole-file transform through core's run, as zarvelo-cli does it, but with
// the number of threads chosen on the command line, so that the file
// benchmark can set the parallel decryption against the one-thread one:
//
//   file_transform encrypt|decrypt ALGO THREADS KEYTEXT SOURCE TARGET
//
// THREADS 0 takes every core. Prints nothing on success; exit code 1 and the
// core's message otherwise.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/run/run.h"

int main(int argc, char** argv)
{
    using namespace zarvelo;
    if (argc != 7) {
        std::fprintf(stderr, "usage: file_transform encrypt|decrypt ALGO THREADS KEYTEXT SOURCE TARGET\n");
        return 2;
    }
    const std::string direction = argv[1];
    const std::optional<Algorithm> algorithm = AlgorithmFromName(argv[2]);
    if ((direction != "encrypt" && direction != "decrypt") || !algorithm) {
        std::fprintf(stderr, "file_transform: unknown direction or algorithm\n");
        return 2;
    }

    TransformOptions options;
    options.threads = unsigned(std::strtoul(argv[3], nullptr, 10));
    const TransformOutcome outcome =
        RunAlgorithm(*algorithm, direction == "encrypt" ? Direction::Encrypt : Direction::Decrypt, argv[4],
                     FileRef::Path(argv[5]), FileRef::Path(argv[6]), options);
    if (outcome.Done()) return 0;
    std::fprintf(stderr, "file_transform: result %d, error %d\n", int(outcome.result), outcome.error);
    return 1;
}
