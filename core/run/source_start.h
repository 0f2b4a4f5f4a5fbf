#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/files/file_ref.h"
#include "core/files/transform_result.h"

namespace zarvelo {

class FileLayer;

// The first bytes of a source, for telling its algorithm.
struct SourceStart {
    TransformResult result = TransformResult::Done;  // or SourceNotOpened, SourceNotRead, Cancelled
    int error = 0;
    std::vector<std::uint8_t> bytes;  // kIdentifyRead of them, or all the source holds
    std::optional<std::uint64_t> size;
    bool whole = false;  // `bytes` is all the source holds
    // Read off a stream, so they are gone from it: a transform that follows
    // must be given them first (HeldBackReads).
    bool fromStream = false;
};

// Reads the start of `source`. A regular file, by path or descriptor, is read
// without moving a descriptor's offset; a pipe's bytes are taken off it. A
// stop ends a wait at once.
SourceStart ReadSourceStart(FileLayer& files, const FileRef& source, const std::atomic<int>* stop);

}  // namespace zarvelo
