#pragma once

// Which algorithm was a file encrypted with? The format records nothing, so
// the answer is the algorithm whose decryption of the file's start, with the
// user's key, gives content of a known kind; a wrong algorithm or key gives
// bytes that look random. Built only where libmagic is found.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/container/algorithm.h"
#include "core/run/algorithm_judge.h"

namespace zarvelo {

// Shorter contents are not judged at all: a few random bytes pass any test
// of text or signature too often to tell one algorithm from another.
inline constexpr std::size_t kMinJudgedBytes = 16;

// What a content was recognised as: libmagic's description and MIME type,
// or ours for plain text that libmagic does not call text.
struct ContentKind {
    std::string description;
    std::string mime;
};

// Judges decrypted bytes. Holds its own libmagic handles, so it is for one
// thread at a time; every thread makes its own, and none is copied.
class ContentJudge {
public:
    // `database`: libmagic's compiled database in memory, for a build that
    // has no file system (the page), kept alive by the caller for the
    // judge's lifetime; empty: the system's database.
    explicit ContentJudge(std::span<const std::uint8_t> database = {});
    ~ContentJudge();

    // False when libmagic or its database could not be loaded.
    bool Ready() const;

    // `cut`: the bytes are a prefix of a longer content, so a character
    // sequence may be cut at their end. None: nothing recognisable.
    std::optional<ContentKind> Judge(std::span<const std::uint8_t> bytes, bool cut);

private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
};

// Valid UTF-8 or Windows-1252 text with few control bytes.
bool LooksLikeText(std::span<const std::uint8_t> bytes, bool cut);

// True when the byte frequencies are as uniform as those of random bytes
// (a wrong key's output, and the body of compressed formats).
bool LooksRandom(std::span<const std::uint8_t> bytes);

// The algorithms that a source of `size` bytes may have been written with
// (none: the size is unknown, as of a stream). Containers have 24 bytes at
// least, so shorter files can only be RC4.
std::vector<Algorithm> PossibleAlgorithms(std::optional<std::uint64_t> size);

struct Candidate {
    Algorithm algorithm;
    ContentKind kind;
};

// The algorithms among `possible` whose decryption of `start` with the key
// text (Windows-1252, not empty) is recognised by `judge`. `start` holds the
// source's first bytes, kIdentifyRead of them or all when `whole`.
std::vector<Candidate> IdentifyAlgorithms(std::span<const std::uint8_t> start, bool whole,
                                          const std::vector<Algorithm>& possible, std::string_view keyText,
                                          ContentJudge& judge);

// The verdict on a source in the program's words, as identify prints it and
// -a auto refuses with it: the one algorithm with the kind of content found
// (its description, or its MIME type with `mime`), or why there is none.
// The arguments are AlgorithmJudge::Judge's.
Identification JudgeAlgorithm(ContentJudge& judge, std::span<const std::uint8_t> start,
                              std::optional<std::uint64_t> size, bool whole, std::string_view keyText, bool mime);

}  // namespace zarvelo
