/*
 * Carries one run from the host's fields to its status text and message box. Two early checks can
 * end it before the wait state begins, so every BeginWait here is paired with the EndWait after
 * the outcome is shown.
 */
#include "ui/run_host.h"

#include <utility>

#include "core/run/messages.h"
#include "core/run/run.h"
#include "core/key/secure_wipe.h"
#include "res/resource.h"

namespace zarvelo {

void ExecuteRun(RunHost& host)
{
    auto show = [&host](const RunOutcome& o) {
        host.SetStatus(o.status);
        if (o.showMessage) host.ShowMessage(o.message, o.caption);
    };

    host.SetStatus(messages::kStatusWorking);
    RunRequest request;
    request.source = FileRef::Path(host.ReadText(RunHost::Field::Source));
    request.target = FileRef::Path(host.ReadText(RunHost::Field::Target));
    std::string keyUtf8 = host.ReadText(RunHost::Field::Key);

    if (auto refused = RefuseRequest(request.source, request.target, keyUtf8)) {
        // Wiped before the outcome is shown, since a modal box would keep the key in memory until
        // it is closed.
        SecureWipe(keyUtf8);
        show(*refused);
        return;
    }
    if (auto refused = TakeKeyText(request, keyUtf8)) {
        show(*refused);
        return;
    }

    host.BeginWait();
    request.direction = host.IsChecked(IDC_ENCRYPT) ? Direction::Encrypt : Direction::Decrypt;
    static constexpr std::pair<int, Algorithm> kDispatchOrder[] = {
        {IDC_IDEA, Algorithm::IDEA},         {IDC_LOKI91, Algorithm::Loki91}, {IDC_GOST, Algorithm::GOST},
        {IDC_BLOWFISH, Algorithm::Blowfish}, {IDC_DES, Algorithm::DES},       {IDC_RC4, Algorithm::RC4},
    };
    // If IDC_GOST and IDC_DES were both checked, GOST, third in the table, would win over DES,
    // fifth; with none checked, request.algorithm keeps its initial value.
    for (const auto& [button, algorithm] : kDispatchOrder) {
        if (host.IsChecked(button)) {
            request.algorithm = algorithm;
            break;
        }
    }
    TransformOptions options;
    options.progress = host.Progress();
    const RunOutcome outcome = RunTransform(request, options);
    SecureWipe(request.keyText);
    show(outcome);
    host.EndWait();
}

}  // namespace zarvelo
