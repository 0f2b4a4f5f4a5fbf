#pragma once

// A content's first bytes as a wrong key cannot be expected to make them:
// the cheap tests a candidate passes before the judge of `identify` (which
// costs a quarter of a millisecond) sees it. Each test may let random bytes
// through, but lets through every start of a content that the judge
// recognises: text, a format with a header, a known signature.

#include <cstddef>
#include <cstdint>
#include <span>

namespace zarvelo::recover {

// The bytes PlausibleStart looks at: at least the first 16, at most 32.
inline constexpr std::size_t kStartShortest = 16;
inline constexpr std::size_t kStartLongest = 32;

// Whether `bytes` (16 to 32 of them, a content's first) may start content
// the judge recognises: text in UTF-8 or mostly ASCII, a binary header with
// zero bytes, or a known signature. What passes on 32 bytes passes on their
// first 16, so a search may test 16 first and the rest only then. Random
// bytes pass on 16 bytes once in 75 times, on 32 once in 8500.
bool PlausibleStart(std::span<const std::uint8_t> bytes);

// The signatures of formats whose content looks random right after them
// (compressed, encrypted, media), which the zero-byte test would miss.
bool HasKnownSignature(std::span<const std::uint8_t> bytes);

}  // namespace zarvelo::recover
