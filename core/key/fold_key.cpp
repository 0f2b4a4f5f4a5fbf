#include "core/key/fold_key.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace zarvelo {

void FoldKey(std::span<std::uint8_t> destination, std::string_view keyText)
{
    assert(!keyText.empty());
    const std::size_t n = destination.size();
    const std::size_t l = keyText.size();
    const auto* s = reinterpret_cast<const std::uint8_t*>(keyText.data());
    std::uint8_t* d = destination.data();
    // Destination[i] = s[i mod l] for i < n, then every further byte added
    // onto position i mod n; done in whole runs instead of a division per
    // byte, since a key search folds millions of texts a second.
    if (l < n) {
        for (std::size_t i = 0; i < n; i += l) std::memcpy(d + i, s, std::min(l, n - i));
        return;
    }
    std::memcpy(d, s, n);
    for (std::size_t i = n; i < l; i += n) {
        const std::size_t run = std::min(n, l - i);
        for (std::size_t k = 0; k < run; ++k) d[k] = std::uint8_t(d[k] + s[i + k]);
    }
}

}  // namespace zarvelo
