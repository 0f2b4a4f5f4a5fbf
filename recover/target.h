#pragma once

// One file a search is for, as much of it as the tests of a candidate key
// read: its start and its last two whole blocks.

#include <cstddef>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/container/algorithm.h"

namespace zarvelo::recover {

// The first bytes kept of every file: the start block and 64 KiB of content,
// all that a found key is checked on.
inline constexpr std::size_t kHeadPlaintext = 64 << 10;
inline constexpr std::size_t kHeadBytes = 8 + kHeadPlaintext;

// The least content a search judges. A few dozen bytes tell text or a
// header from random ones with some 50 bits of certainty; fewer would let a
// search of 10^12 keys find keys that are none.
inline constexpr std::size_t kMinContentBytes = 64;

struct Target {
    std::string name;  // as the user gave it
    std::uint64_t size = 0;
    std::vector<std::uint8_t> head;  // the first min(size, kHeadBytes) bytes
    // The last two whole blocks: the padded block and the length block.
    std::array<std::uint8_t, 16> tail{};
    std::vector<Algorithm> algorithms;

    bool Whole() const { return head.size() == size; }
    // Whole blocks of content in a container: size / 8 - 3.
    std::uint64_t DataBlocks() const { return size / 8 - 3; }
};

enum class ReadStatus { Read, NotOpened, NotRead };

struct ReadTarget {
    ReadStatus status = ReadStatus::Read;
    int error = 0;
    Target target;
};

// Reads what the search needs of the file at `path`; a directory or a
// device is not opened.
ReadTarget ReadTargetFile(const std::string& path);

// The target of bytes in memory (tests, benchmarks).
Target TargetOf(std::string name, const std::vector<std::uint8_t>& bytes);

}  // namespace zarvelo::recover
