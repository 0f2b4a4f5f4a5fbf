#pragma once

#include <functional>

#include "core/files/file_io.h"
#include "core/files/file_ref.h"
#include "core/files/transform_options.h"
#include "core/files/transform_result.h"

namespace zarvelo {

// Why a read or a write of a transform failed: a stop, or the file.
inline TransformResult ReadFailure(const InputFile& in)
{
    return in.stopped() ? TransformResult::Cancelled : TransformResult::SourceNotRead;
}
inline TransformResult WriteFailure(const OutputFile& out)
{
    return out.stopped() ? TransformResult::Cancelled : TransformResult::TargetNotWritten;
}

// What a transform does between opening its files and committing the
// target: reading the source and writing the target.
using FilePairTransform = std::function<TransformResult(InputFile& in, OutputFile& out)>;
// A look at the opened source that may refuse it (anything but Done).
using SourceCheck = std::function<TransformResult(const InputFile& in)>;

// One transform from source to target, on the caller's file layer: opens the
// source, lets `check` refuse it before the target is touched, opens the
// target (a new one gets no more permissions than a regular source has),
// runs `transform`, and puts the target in place when it returns Done. The
// system's error of a file call that failed goes to `options.error`.
TransformResult TransformFilePair(const FileRef& source, const FileRef& target, const TransformOptions& options,
                                  const FilePairTransform& transform, const SourceCheck& check = {});

}  // namespace zarvelo
