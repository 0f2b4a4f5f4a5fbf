#include "cli/command_key.h"

#include <cstdio>

#include "core/run/exit_codes.h"
#include "cli/key_input.h"
#include "cli/platform.h"
#include "cli/report.h"
#include "cli/stop_signal.h"
#include "core/key/secure_wipe.h"
#include "core/run/messages.h"

namespace zarvelo::cli {

namespace {

constexpr const char* kKeyVariable = "ZARVELO_KEY";
constexpr const char* kStdinLabel = "(Standardeingabe)";

}  // namespace

CommandKey::CommandKey(const Call& call)
    : call_(call), fromEnvironment_(TakeEnvironmentVariable(kKeyVariable)), failure_(kExitNoKey),
      key_([this](SecretString& keyUtf8) { return Read(keyUtf8); })
{
}

CommandKey::~CommandKey()
{
    if (fromEnvironment_) SecureWipe(*fromEnvironment_);
}

bool CommandKey::Read(SecretString& keyUtf8)
{
    KeyStatus status = KeyStatus::Read;
    int error = 0;
    const std::string keyFileName = call_.keyFile && *call_.keyFile == "-" ? kStdinLabel : call_.keyFile.value_or("");
    if (call_.keyFile) {
        status = *call_.keyFile == "-" ? ReadKeyLine(0, keyUtf8) : ReadKeyFile(*call_.keyFile, keyUtf8, error);
    } else if (fromEnvironment_) {
        keyUtf8 = *fromEnvironment_;  // set but empty is an empty key, refused as such
    } else {
        status = PromptKey(call_.direction == Direction::Encrypt, keyUtf8);
    }
    if (fromEnvironment_) SecureWipe(*fromEnvironment_);

    switch (status) {
    case KeyStatus::Read: return true;
    case KeyStatus::Unreadable: failure_ = Fail("Konnte Schlüsseldatei nicht lesen!", kExitNoKey, keyFileName, error); break;
    case KeyStatus::TooLong:
        failure_ = Fail("Die erste Zeile der Schlüsseldatei ist länger als 16 MiB!", kExitNoKey, keyFileName);
        break;
    case KeyStatus::Terminal:
        failure_ = UsageError(call_.command, "Die Schlüsseldatei ist ein Terminal, und dort wäre der Schlüssel zu "
                                             "sehen; ohne --key-file fragt das Programm am Terminal ohne Anzeige nach ihm.");
        break;
    case KeyStatus::NoTerminal:
        failure_ = Fail("Kein Schlüssel: geben Sie --key-file DATEI an, setzen Sie ZARVELO_KEY oder starten Sie "
                        "das Programm an einem Terminal.",
                        kExitNoKey);
        break;
    case KeyStatus::Mismatch: failure_ = Fail("Die beiden eingegebenen Schlüssel stimmen nicht überein!", kExitNoKey); break;
    case KeyStatus::Cancelled:
        Print(std::string(messages::kStatusCancelled) + "\n");
        failure_ = kExitNoKey;
        break;
    case KeyStatus::Interrupted: failure_ = Stopped(StopSignal()); break;
    }
    return false;
}

int CommandKey::Refused(const RunOutcome& refused) const
{
    switch (refused.refusal) {
    case Refusal::NoKey: return failure_;
    case Refusal::KeyNotWindows1252: PrintOutcome(refused); return kExitKeyEncoding;
    default: PrintOutcome(refused); return kExitNoKey;
    }
}

}  // namespace zarvelo::cli
