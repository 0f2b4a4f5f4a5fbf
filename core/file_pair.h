#pragma once

#include "core/file_io.h"
#include "core/transform_options.h"
#include "core/types.h"

namespace zarvelo {

// The source and the target of one transform, on the caller's file layer.
struct FilePair {
    explicit FilePair(const TransformOptions& options)
        : in(options.files ? *options.files : FileLayer::System(), options.stop),
          out(options.files ? *options.files : FileLayer::System(), options.stop)
    {
    }

    // Opens the source, then the target, which when new gets no more
    // permissions than a regular source has. `checkSource` may refuse the
    // opened source (it returns anything but Done) before the target is touched.
    template <class CheckSource>
    TransformResult Open(const FileRef& source, const FileRef& target, CheckSource checkSource)
    {
        if (auto opened = in.Open(source); opened != TransformResult::Done) return opened;
        if (auto checked = checkSource(in); checked != TransformResult::Done) return checked;
        return out.Open(target, in.Permissions());
    }
    TransformResult Open(const FileRef& source, const FileRef& target)
    {
        return Open(source, target, [](const InputFile&) { return TransformResult::Done; });
    }

    InputFile in;
    OutputFile out;
};

}  // namespace zarvelo
