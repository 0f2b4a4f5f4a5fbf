#pragma once

#include <cstddef>
#include <string>

namespace zarvelo {

// Overwrites key material so that it does not outlive its run in memory; the
// compiler may not drop this store as dead.
void SecureWipe(void* data, std::size_t size);

inline void SecureWipe(std::string& s)
{
    SecureWipe(s.data(), s.size());
    s.clear();
}

}  // namespace zarvelo
