#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zarvelo {

// Folds the key text into destination.size() bytes (8, 16 or 32): shorter
// texts repeat, longer ones add every further byte modulo 256 onto position
// i mod N. The key text must not be empty.
void FoldKey(std::span<std::uint8_t> destination, std::string_view keyText);

}  // namespace zarvelo
