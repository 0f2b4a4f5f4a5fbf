#include "core/files/file_pair.h"

namespace zarvelo {

TransformResult TransformFilePair(const FileRef& source, const FileRef& target, const TransformOptions& options,
                                  const FilePairTransform& transform, const SourceCheck& check)
{
    FileLayer& files = options.files ? *options.files : FileLayer::System();
    InputFile in(files, options.stop);
    OutputFile out(files, options.stop);
    auto run = [&] {
        if (auto opened = in.Open(source); opened != TransformResult::Done) return opened;
        if (check) {
            if (auto checked = check(in); checked != TransformResult::Done) return checked;
        }
        if (auto opened = out.Open(target, in.Permissions()); opened != TransformResult::Done) return opened;
        if (auto done = transform(in, out); done != TransformResult::Done) return done;
        return out.Commit() ? TransformResult::Done : TransformResult::TargetNotWritten;
    };
    const TransformResult r = run();
    if (options.error) {
        if (r == TransformResult::SourceNotOpened || r == TransformResult::SourceNotRead) *options.error = in.error();
        if (r == TransformResult::TargetNotOpened || r == TransformResult::TargetNotWritten)
            *options.error = out.error();
    }
    return r;
}

}  // namespace zarvelo
