#include "core/run/exit_codes.h"

namespace zarvelo {

int ExitCodeFor(const RunOutcome& o)
{
    switch (o.refusal) {
    case Refusal::None: break;
    case Refusal::SameFile: return kExitSameFile;
    case Refusal::TargetExists: return kExitTargetExists;
    case Refusal::TerminalTarget: return kExitUsage;
    case Refusal::NoKey:
    case Refusal::EmptyKey: return kExitNoKey;
    case Refusal::KeyNotWindows1252: return kExitKeyEncoding;
    case Refusal::NoAlgorithm: return kExitFailure;
    case Refusal::NotIdentified: return kExitNotRecognised;
    case Refusal::Ambiguous: return kExitAmbiguous;
    }
    if (!o.result) return kExitFailure;
    switch (*o.result) {
    case TransformResult::Done: return kExitDone;
    case TransformResult::KeyRefused: return kExitFailure;
    case TransformResult::SourceNotOpened: return kExitSourceNotOpened;
    case TransformResult::TargetNotOpened: return kExitTargetNotOpened;
    case TransformResult::SourceNotRead: return kExitSourceNotRead;
    case TransformResult::TargetNotWritten: return kExitTargetNotWritten;
    case TransformResult::NotAContainer: return kExitNotAContainer;
    case TransformResult::Cancelled: return kExitFailure;
    case TransformResult::TargetExists: return kExitTargetExists;
    case TransformResult::TargetOnlyInPlace: return kExitTargetNotOpened;
    }
    return kExitFailure;
}

int ExitCodeFor(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Identified: return kExitDone;
    case Verdict::NotRecognised: return kExitNotRecognised;
    case Verdict::Ambiguous: return kExitAmbiguous;
    case Verdict::NotOpened: return kExitSourceNotOpened;
    case Verdict::NotRead: return kExitSourceNotRead;
    }
    return kExitFailure;
}

}  // namespace zarvelo
