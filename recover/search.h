#pragma once

// The key search: the candidates of a mask or a word list, this machine's
// part of them, tried on every core against every file at once, each
// survivor checked through the normal decryption before it counts.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/container/algorithm.h"
#include "core/key/secret_memory.h"
#include "recover/candidates.h"
#include "recover/content_check.h"
#include "recover/target.h"
#include "recover/time_window.h"

namespace zarvelo::recover {

struct WordList {
    int fd = -1;                        // read to its end; stays the caller's
    std::optional<std::uint64_t> size;  // bytes, where known (a regular file)
    bool rules = false;
};

struct SearchProgress {
    std::uint64_t tried = 0;             // candidates of the part, --skip included
    std::optional<std::uint64_t> total;  // candidates of the part, where known
    double fraction = 0;                 // how much of the part is done, 0 to 1
    std::chrono::steady_clock::duration elapsed{};
    std::uint64_t triedThisRun = 0;  // without --skip, for the rate
};

struct FoundKey {
    std::size_t target;  // index into the request's targets
    Algorithm algorithm;
    SecretString keyText;  // Windows-1252
};

struct SearchRequest {
    std::vector<Target> targets;      // each with the algorithms it may have
    const Mask* mask = nullptr;       // the candidates: a mask, or
    const WordList* words = nullptr;  // a word list
    Part part;
    std::uint64_t skip = 0;  // candidates of the part already searched
    unsigned threads = 1;
    TimeWindow window;
    ContentCheckFactory content;  // empty: the old program's containers only
    const std::atomic<int>* stop = nullptr;
    // Called, from any thread but never two at once, as the search begins,
    // then some ten times a second, and as it ends.
    std::function<void(const SearchProgress&)> progress;
    // Called at once for every key found, from the thread that found it.
    std::function<void(const FoundKey&)> found;
};

struct SearchOutcome {
    // Candidates of the part searched without a gap from its start, --skip
    // included: --skip with this number goes on where the search stopped.
    std::uint64_t tried = 0;
    bool stopped = false;     // by `stop`
    bool readFailed = false;  // the word list could not be read
    int readError = 0;
    std::uint64_t skippedLines = 0;  // lines not in Windows-1252, or too long
    std::vector<FoundKey> found;
};

SearchOutcome RunSearch(const SearchRequest& request);

// Whether the search can tell a key for this target and algorithm at all:
// RC4 and containers of other writers need the content check; a container
// needs 24 bytes. For the messages before a search.
bool Searchable(const Target& target, Algorithm algorithm, bool judging);

// The check a found key passes before it is reported, through the
// container's own decryption: the old program's traces, or content the
// judge recognises in the first 64 KiB.
bool VerifyKey(const Target& target, Algorithm algorithm, std::string_view keyText, const TimeWindow& window,
               ContentCheck* check);

}  // namespace zarvelo::recover
