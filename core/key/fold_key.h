#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zarvelo {

// Folds the key text into destination.size() bytes (8, 16 or 32): shorter
// texts repeat, longer ones add every further byte modulo 256 onto position
// i mod N. The key text must not be empty.
void FoldKey(std::span<std::uint8_t> destination, std::string_view keyText);

// The same for a width known when compiling, inline: a key search folds
// some hundred million texts a second, where a call and a copy per text
// would cost more than the cipher.
template <std::size_t N>
inline void FoldKey(std::array<std::uint8_t, N>& destination, const std::uint8_t* text, std::size_t size)
{
    std::size_t j = 0;
    for (std::size_t i = 0; i < N; ++i) {
        destination[i] = text[j];
        if (++j == size) j = 0;
    }
    for (std::size_t i = N, k = 0; i < size; ++i) {
        destination[k] = std::uint8_t(destination[k] + text[i]);
        if (++k == N) k = 0;
    }
}

}  // namespace zarvelo
