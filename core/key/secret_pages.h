#pragma once

#include <cstddef>

namespace zarvelo::detail {

// The system's side of secret memory, one implementation per platform in
// files of their own (secret_pages_posix.cpp, secret_pages_windows.cpp).

std::size_t SecretPageSize();
// Whole pages, zeroed, locked in memory where the system allows it (past its
// limit they may be swapped; the rest still holds) and kept out of core
// dumps; std::bad_alloc when there are none.
void* MapSecretPages(std::size_t size);
void UnmapSecretPages(void* data, std::size_t size);
// Keeps the process out of dumps and debuggers of the same user while a key
// is held; what it returns is handed back to AllowDumps.
int ForbidDumps();
void AllowDumps(int before);
// Zeroes memory by a store the compiler may not drop as dead.
void ZeroSecret(void* data, std::size_t size);

}  // namespace zarvelo::detail
