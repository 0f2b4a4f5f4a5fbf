#pragma once

// Which algorithm was a file encrypted with? The format records nothing, so
// the answer is the algorithm whose decryption of the file's start, with the
// user's key, gives content of a known kind (decrypt -a auto). Builds with
// libmagic have a judge; core builds without it and asks through this.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/container/algorithm.h"

namespace zarvelo {

// Plaintext bytes judged per algorithm. CBC decryption of a prefix needs
// nothing from the file's end, and RC4's keystream starts at byte 0.
inline constexpr std::size_t kIdentifyPlaintext = 64 << 10;
// Bytes read from a source's start: the start block and kIdentifyPlaintext
// bytes of data blocks, or a whole container of that much plaintext with its
// padded block, its length block and up to 7 ignored bytes.
inline constexpr std::size_t kIdentifyRead = 8 + kIdentifyPlaintext + 16 + 7;

enum class Verdict { Identified, NotRecognised, Ambiguous, NotOpened, NotRead };

struct Identification {
    Verdict verdict = Verdict::NotRecognised;
    std::optional<Algorithm> algorithm;  // when Identified
    std::string detail;                  // what was found, in the user's words
};

class AlgorithmJudge {
public:
    virtual ~AlgorithmJudge() = default;
    // Judges a source from `start`, its first kIdentifyRead bytes, or all it
    // holds when `whole`; `size` is the source's where known. `keyText` is
    // Windows-1252 and not empty. Any thread may call it.
    virtual Identification Judge(std::span<const std::uint8_t> start, std::optional<std::uint64_t> size, bool whole,
                                 std::string_view keyText) const = 0;
};

}  // namespace zarvelo
