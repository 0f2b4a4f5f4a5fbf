#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/container/algorithm.h"
#include "tests/fifo_feeder.h"
#include "tests/test_support.h"

namespace zarvelo::test {

inline const std::map<std::string, std::string> kKeyEnv = {{"ZARVELO_KEY", "Schlüssel"}};
// The same key as the run sees it, in Windows-1252.
inline const std::string kKeyText = "Schl\xFC" "ssel";

// What the core makes of a container at `path` under `keyText`: the
// plaintext, or none when the decryption fails.
std::optional<Bytes> Decrypted(Algorithm algorithm, const std::string& keyText, const std::string& path);

// How far a running process has read the file `path`: the offset of its
// descriptor for it, or none while it has no such descriptor (not opened
// yet, or closed again).
std::optional<std::uint64_t> ReadOffset(pid_t pid, const std::string& path);

// True while the process exists and is no zombie.
bool Running(pid_t pid);

// Whether this process may look into /proc/PID of a zarvelo-cli that holds
// a key (ReadOffset, its system calls, its environment, its smaps): such a
// process is not dumpable, which closes those files to all but a process
// with CAP_SYS_PTRACE, as root has it.
bool MayInspectKeyHolders();

}  // namespace zarvelo::test
