#pragma once

// Content that looks random past its header (compressed data, JPEG's
// entropy-coded scan) is recognised by its header alone, and libmagic's
// signatures of such formats are three or four bytes: random bytes match
// one of them every few million times, which is nothing to `identify` with
// one key but every few seconds to a search. There the header must show
// more of its format's structure, some 48 bits of it or more.

#include <cstdint>
#include <span>

namespace zarvelo::recover {

// Whether `bytes` (a content's start, a kilobyte or more where the content
// has it) begin with the header of a format that looks random after it, and
// that header is sound by the format's rules: bzip2's block magic, gzip's
// and ZIP's fields with a deflate stream that inflates, JPEG's chain of
// segments, the long signatures of PNG, GIF, 7z, xz, RAR, CAB, Office 97,
// Ogg, FLAC, Matroska, RIFF and MP4, an ID3 tag's header.
bool StructuredHeader(std::span<const std::uint8_t> bytes);

}  // namespace zarvelo::recover
