/*
 * Wipes memory through explicit_bzero, as a plain memset could be optimised away.
 */
#include "core/secure_wipe.h"

#include <string.h>

namespace zarvelo {

void SecureWipe(void* data, std::size_t size) { ::explicit_bzero(data, size); }

}  // namespace zarvelo
