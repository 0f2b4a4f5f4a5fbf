#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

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
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (Algorithm algorithm : kAllAlgorithms) {
        const std::string_view known = AlgorithmName(algorithm);
        if (known.size() != name.size()) continue;
        bool equal = true;
        for (std::size_t i = 0; i < name.size() && equal; ++i) equal = lower(known[i]) == lower(name[i]);
        if (equal) return algorithm;
    }
    return std::nullopt;
}

}  // namespace zarvelo
