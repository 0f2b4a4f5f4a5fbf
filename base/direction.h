#pragma once

namespace zarvelo {

// Encrypt or decrypt: the one word that every layer speaks, from a cipher's
// key schedule up to the front ends' requests, so it lies beneath them all.
enum class Direction { Encrypt, Decrypt };

}  // namespace zarvelo
