#pragma once

#include <functional>

#include "core/files/file_options.h"
#include "core/files/file_ref.h"
#include "core/files/input_file.h"
#include "core/files/output_file.h"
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
// target under the options' policy (a new one gets no more permissions than
// a regular source has), runs `transform`, and puts the target in place when
// it returns Done. A failed file call's error number comes back with the
// result.
TransformOutcome TransformFilePair(const FileRef& source, const FileRef& target, const FileOptions& options,
                                   const FilePairTransform& transform, const SourceCheck& check = {});

}  // namespace zarvelo
