#pragma once

// SIGUSR1 asks for one line of the run's progress on standard error, as dd
// answers it, and the run goes on. The handler only wakes a thread of this
// module, which prints the line from what the run last reported. Windows
// has no such signal; there the run's reports are kept all the same.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zarvelo::cli {

// Installs the handler and starts the thread, once. InstallStopHandlers
// calls it, unless SIGUSR1 was ignored when the program started. Linux only.
void InstallProgressSignal();

// A run begins: the clock starts and nothing is done yet. `files`: the
// number of files of a batch, 0 for a single run. Until then a SIGUSR1
// prints nothing.
void BeginProgressReport(unsigned files = 0);

// From the run's progress reports: bytes of the sources done so far and
// their total (0: a stream of unknown length).
void ReportProgress(std::uint64_t done, std::uint64_t total);

// A file of a batch is finished, done or failed.
void ReportFileFinished();

// For work that is counted in other things than bytes (the key search's
// keys): the line a SIGUSR1 prints from now on, in place of the bytes'.
void ReportProgressLine(const std::string& status);

// The line SIGUSR1 prints now, without the program's name; none before a
// run has begun.
std::optional<std::string> ProgressLineNow();

// The line, without the program's name: "3 von 12 Dateien, 25 %, 1,0 MiB von
// 4,0 MiB, 2,0 s, 512,0 KiB/s"; the files only for a batch, the percentage
// and total only when the total is known, the rate after a tenth of a second.
std::string ProgressStatus(std::uint64_t done, std::uint64_t total, std::chrono::duration<double> elapsed,
                           unsigned filesFinished, unsigned files);

}  // namespace zarvelo::cli
