#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// How far a run is, in the words every front end shows: the command line's
// bar and the dialog's progress window say it alike.
namespace zarvelo {

// 1536 -> "1,5 KiB", in the German manner.
std::string FormatBytes(std::uint64_t bytes);

// "1,9 GiB von 2,0 GiB": both in the total's unit, with as many places as it
// takes to tell them apart.
std::string FormatBytesOf(std::uint64_t done, std::uint64_t total);

// The time a run still takes at the rate it has gone so far; none while that
// rate says nothing yet (the first second, nothing done, no total).
std::optional<std::chrono::seconds> TimeLeft(std::uint64_t done, std::uint64_t total,
                                             std::chrono::steady_clock::duration elapsed);

// "noch 42 s", "noch 3:07 min", "noch 1:02:09 h".
std::string FormatTimeLeft(std::chrono::seconds left);

}  // namespace zarvelo
