#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/key/secret_memory.h"
#include "core/run/run_outcome.h"

namespace zarvelo {

// Where a run's key comes from, as typed (UTF-8): a file, the environment, a
// prompt, a dialog's field. The front end owns the source; the run calls it
// at its moment, once the refusals that need no key are behind, so that
// nobody types a key for a run that cannot start. Fills `keyUtf8`, in secret
// memory, which the run wipes; false when there is none, after the front end
// has said why.
using KeyInput = std::function<bool(SecretString& keyUtf8)>;

// A key typed before the run (a dialog's field): the input hands over a copy
// of `typedUtf8` once and wipes its own. The caller wipes `typedUtf8`.
KeyInput TypedKey(std::string_view typedUtf8);

// The key of one run, or of every file of a batch: taken from its input by
// the first run that needs it, refused when empty, converted to
// Windows-1252 (the bytes the original system used for the typed text) and
// the typed text wiped. Every later run takes the same key, or the same
// refusal, so a batch asks and reports once. Held in secret memory and
// wiped when it goes. Any thread may take it; the first takes it, the others
// wait.
class RunKey {
public:
    explicit RunKey(KeyInput input) : input_(std::move(input)) {}
    ~RunKey();
    RunKey(const RunKey&) = delete;
    RunKey& operator=(const RunKey&) = delete;

    // None when text() holds the key; else the refusal: NoKey, EmptyKey or
    // KeyNotWindows1252.
    const std::optional<RunOutcome>& Take();
    // The Windows-1252 key text, once Take has returned none.
    std::string_view text() const { return text_; }

private:
    KeyInput input_;
    std::mutex mutex_;
    bool taken_ = false;
    std::optional<RunOutcome> refusal_;
    SecretString text_;
};

}  // namespace zarvelo
