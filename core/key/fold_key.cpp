#include "core/key/fold_key.h"

#include <algorithm>
#include <cassert>

namespace zarvelo {

void FoldKey(std::span<std::uint8_t> destination, std::string_view keyText)
{
    assert(!keyText.empty());
    const std::size_t n = destination.size();
    const std::size_t l = keyText.size();
    const std::size_t m = std::max(l, n);
    for (std::size_t i = 0; i < m; ++i) {
        const auto byte = static_cast<std::uint8_t>(keyText[i % l]);
        if (i < n)
            destination[i] = byte;
        else
            destination[i % n] = std::uint8_t(destination[i % n] + byte);
    }
}

}  // namespace zarvelo
