// The batch (-t) on Windows: its walk of the folders, the folders it makes
// with their permission bits and the identities it compares are POSIX's,
// and have no Windows form yet. The call is refused before anything is
// touched (command_line.cpp), so that RunBatch is never reached.

#include "cli/batch.h"

#include "cli/report.h"

namespace zarvelo::cli {

bool BatchAvailable() { return false; }

const char* const kBatchUnavailable =
    "Dieses zarvelo-cli für Windows kann noch keine Ordner (-t) verarbeiten; nennen Sie QUELLE und ZIEL einzeln.";

std::string BatchTargetName(const std::string& name, Direction direction, Algorithm algorithm)
{
    return TargetFileName(name, direction, algorithm);
}

int RunBatch(const BatchCall&, CommandKey&, const RequestRunner&) { return UsageError({}, kBatchUnavailable); }

}  // namespace zarvelo::cli
