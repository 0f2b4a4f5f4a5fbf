/*
 * Turns the dialog's fields and buttons into a RunRequest, and a run's outcome or progress into
 * text. It touches no widget: button states come in through the isChecked callback. OutcomeBoxText
 * takes its paths from the request, so it needs the one that the outcome belongs to.
 */
#include "dialog/dialog_request.h"

#include <algorithm>
#include <utility>

#include "core/run/messages.h"
#include "core/run/progress_text.h"
#include "res/resource.h"

namespace zarvelo {

std::optional<Algorithm> CheckedAlgorithm(const std::function<bool(int buttonId)>& isChecked)
{
    static constexpr std::pair<int, Algorithm> kDispatchOrder[] = {
        {IDC_IDEA, Algorithm::IDEA},         {IDC_LOKI91, Algorithm::Loki91}, {IDC_GOST, Algorithm::GOST},
        {IDC_BLOWFISH, Algorithm::Blowfish}, {IDC_DES, Algorithm::DES},       {IDC_RC4, Algorithm::RC4},
    };
    // The first hit ends the search, so the table's order decides if several are checked: with DES
    // and GOST both set, GOST is taken.
    for (const auto& [button, algorithm] : kDispatchOrder)
        if (isChecked(button)) return algorithm;
    return std::nullopt;
}

RunRequest DialogRequest(std::string source, std::string target, const std::function<bool(int buttonId)>& isChecked)
{
    RunRequest request;
    request.source = FileRef::Path(std::move(source));
    request.target = FileRef::Path(std::move(target));
    // Decryption is also the result when neither direction button is checked.
    request.direction = isChecked(IDC_ENCRYPT) ? Direction::Encrypt : Direction::Decrypt;
    request.algorithm = CheckedAlgorithm(isChecked);
    request.policy = kDialogPolicy;
    return request;
}

std::string OutcomeBoxText(const RunOutcome& outcome, const RunRequest& request)
{
    std::string text = outcome.message;
    if (const std::string detail = FailureDetail(outcome, request.source.path, request.target.path); !detail.empty())
        text += (text.empty() ? "" : "\n") + detail;
    if (!outcome.note.empty()) text += "\n\n" + outcome.note;
    return text;
}

std::string ProgressWindowText(std::uint64_t done, std::uint64_t total, std::chrono::steady_clock::duration elapsed)
{
    std::string text = messages::kStatusWorking;
    // Before the first report nothing is known, not even whether there is a total.
    if (done == 0 && total == 0) return text;
    // A total of 0 means an unknown length, so only the bytes done are shown. Otherwise done is
    // capped for display: 120 of 100 reads as 100 of 100.
    std::string figures = total > 0 ? FormatBytesOf(std::min(done, total), total) : FormatBytes(done);
    if (const auto left = TimeLeft(done, total, elapsed)) figures += ", " + FormatTimeLeft(*left);
    return text + "\n" + figures;
}

}  // namespace zarvelo
