#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/container/algorithm.h"
#include "core/files/target_policy.h"
#include "core/run/run_outcome.h"
#include "core/run/run_request.h"

// What the dialogs make of their controls and of a run's outcome, the same
// on every platform: the Qt dialog and the Windows one read their widgets
// and show these texts, nothing more.
namespace zarvelo {

// The algorithm of the first checked of the dialog's algorithm buttons, in
// the order the original asked them: IDEA, Loki91, GOST, Blowfish, DES, RC4.
// None when none is checked.
std::optional<Algorithm> CheckedAlgorithm(const std::function<bool(int buttonId)>& isChecked);

// The dialog writes its target as the original did: an existing one is
// replaced, any device written, and one that can be written no other way
// written in place.
constexpr TargetPolicy kDialogPolicy{.replace = true, .terminal = true, .inPlace = true};

// The run of the dialog's fields (paths in UTF-8, as typed) and radio
// buttons, under the dialog's policy; the key is the caller's to add.
RunRequest DialogRequest(std::string source, std::string target, const std::function<bool(int buttonId)>& isChecked);

// The text of a failed run's box: the system's message as it stands, below
// it where and why (the failed file and the system's reason), and the note.
std::string OutcomeBoxText(const RunOutcome& outcome, const RunRequest& request);

// The progress window's text: the system's working status, and below it, as
// the command line's bar says it, done and total in bytes and the time left
// once the rate tells it. `elapsed` counts from the transform's beginning.
std::string ProgressWindowText(std::uint64_t done, std::uint64_t total, std::chrono::steady_clock::duration elapsed);

}  // namespace zarvelo
