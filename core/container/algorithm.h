#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/key/ascii.h"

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

}  // namespace zarvelo
