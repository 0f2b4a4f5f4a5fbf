#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/types.h"
#include "tests/test_support.h"

namespace zarvelo::test {

inline const std::map<std::string, std::string> kKeyEnv = {{"ZARVELO_KEY", "Schlüssel"}};
// The same key as the run sees it, in Windows-1252.
inline const std::string kKeyText = "Schl\xFC" "ssel";

std::string Text(const Bytes& b);
std::vector<std::string> SortedEntries(const TempDir& dir);

// What the core makes of a container at `path` under `keyText`: the
// plaintext, or none when the decryption fails.
std::optional<Bytes> Decrypted(Algorithm algorithm, const std::string& keyText, const std::string& path);

// How far a running process has read the file `path`: the offset of its
// descriptor for it, or none while it has no such descriptor (not opened
// yet, or closed again).
std::optional<std::uint64_t> ReadOffset(pid_t pid, const std::string& path);

// True while the process exists and is no zombie.
bool Running(pid_t pid);

// Feeds a FIFO from a thread: opens it for writing, writes `data` and closes
// it. With Until::Finish it writes `data` again and again, `pause` after
// each time, until Finish, so that a run lasts until the test has seen what
// it waits for. The destructor frees a writer still waiting for a reader.
class FifoWriter {
public:
    enum class Until { End, Finish };
    FifoWriter(std::string path, Bytes data, Until until = Until::End,
               std::chrono::milliseconds pause = std::chrono::milliseconds(50));
    ~FifoWriter();
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

    // Ends the feed: the reader sees the end of its input.
    void Finish();

private:
    void Stop();

    std::string path_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace zarvelo::test
