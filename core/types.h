#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ciphers/block64.h"
#include "core/ascii.h"

namespace zarvelo {

enum class Algorithm { Blowfish, DES, GOST, IDEA, Loki91, RC4 };

inline constexpr std::array<Algorithm, 6> kAllAlgorithms = {
    Algorithm::Blowfish, Algorithm::DES, Algorithm::GOST, Algorithm::IDEA, Algorithm::Loki91, Algorithm::RC4,
};

// The name users read, as the dialog's buttons spell it.
constexpr std::string_view AlgorithmName(Algorithm algorithm)
{
    constexpr std::string_view kNames[] = {"Blowfish", "DES", "GOST", "IDEA", "Loki91", "RC4"};
    return kNames[static_cast<std::size_t>(algorithm)];
}

// The algorithm of a name, its ASCII letters in any case ("loki91", "LOKI91").
constexpr std::optional<Algorithm> AlgorithmFromName(std::string_view name)
{
    for (Algorithm algorithm : kAllAlgorithms)
        if (EqualsIgnoringAsciiCase(AlgorithmName(algorithm), name)) return algorithm;
    return std::nullopt;
}

// The result of every file transform. Stored files never carry it; only the
// run's report does. The values below -3 report faults that the original
// program let pass as success.
enum class TransformResult : std::int32_t {
    Done = 1,
    KeyRefused = -1,
    SourceNotOpened = -2,
    TargetNotOpened = -3,
    SourceNotRead = -4,
    TargetNotWritten = -5,
    NotAContainer = -6,
    Cancelled = -7,
};

// An input or output of a transform: a path, or a descriptor that the caller
// already holds open (the command line's standard input and output).
struct FileRef {
    std::string path;
    int fd = -1;

    static FileRef Path(std::string p) { return {std::move(p), -1}; }
    static FileRef Descriptor(int fd, std::string label) { return {std::move(label), fd}; }
    bool IsDescriptor() const { return fd >= 0; }
};

// The inputs of one run. Paths are byte strings as the file system takes them;
// the key text is Windows-1252, so that files written on the original system
// open with the same typed key.
struct RunRequest {
    FileRef source;
    FileRef target;
    std::string keyText;
    Direction direction = Direction::Encrypt;
    std::optional<Algorithm> algorithm;
};

}  // namespace zarvelo
