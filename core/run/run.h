#pragma once

#include <functional>
#include <string_view>

#include "core/container/transform_options.h"
#include "core/files/transform_result.h"
#include "core/run/algorithm_judge.h"
#include "core/run/run_key.h"
#include "core/run/run_outcome.h"
#include "core/run/run_request.h"

namespace zarvelo {

// What the caller of a run learns while it goes, besides the progress.
struct RunEvents {
    // Called once, when the refusals that need no key are behind and the
    // key is taken: the run's work (telling the algorithm where it is to be
    // told, the transform) begins now. The dialog's wait cursor and progress
    // start here, where the original began its wait cursor. Returning false
    // cancels the run at this point, before anything is read or written.
    std::function<bool()> workBegins;
    // Called when the request's judge has found the algorithm, with what it
    // found, before the transform: the page names it beside the outcome.
    std::function<void(const Identification&)> identified;
};

// A run, the same for every front end: the one place that holds its order.
//  1. The refusals that need no key: the same file (by text as the original
//     compared them, and by identity), an existing target unless the policy
//     replaces it (the early word; the file layer refuses atomically later
//     too), a terminal as target unless the policy writes one.
//  2. The key, from the request's RunKey: none, empty, or outside
//     Windows-1252 is refused.
//  3. The algorithm: the request's, or the one its judge finds in the
//     source's start; none is reported as the original reported it.
//  4. The transform, under the request's policy, and its report.
// The options' policy is the request's; the rest of them is the caller's.
RunOutcome ExecuteRun(const RunRequest& request, const TransformOptions& options = {}, const RunEvents& events = {});

// One row of the dispatch table: the algorithm's key preparation and its
// transform for the direction, with the key text in Windows-1252 (not empty,
// but for Blowfish, whose container refuses it). No refusals, no report.
TransformOutcome RunAlgorithm(Algorithm algorithm, Direction direction, std::string_view keyText,
                              const FileRef& source, const FileRef& target, const TransformOptions& options = {});

}  // namespace zarvelo
