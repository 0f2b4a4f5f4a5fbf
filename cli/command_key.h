#pragma once

// The key as zarvelo-cli takes it: the first line of --key-file, else
// ZARVELO_KEY, else a prompt on the terminal. The run asks for it when it
// needs it; a batch's files and identify share one.

#include <optional>
#include <string>

#include "cli/command_line.h"
#include "core/key/secret_memory.h"
#include "core/run/run_key.h"

namespace zarvelo::cli {

class CommandKey {
public:
    // Takes ZARVELO_KEY out of the environment at once: others of the same
    // user can read /proc/<pid>/environ while the run lasts, and the key may
    // be there even when --key-file is given.
    explicit CommandKey(const Call& call);
    ~CommandKey();
    CommandKey(const CommandKey&) = delete;
    CommandKey& operator=(const CommandKey&) = delete;

    RunKey& key() { return key_; }

    // Says why the key refused a run (for NoKey that was said as it was read)
    // and returns the exit code.
    int Refused(const RunOutcome& refused) const;

private:
    bool Read(SecretString& keyUtf8);

    const Call& call_;
    std::optional<SecretString> fromEnvironment_;
    int failure_;  // the exit code when no key could be read
    RunKey key_;
};

}  // namespace zarvelo::cli
