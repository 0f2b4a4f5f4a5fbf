#include "core/files/file_pair.h"

#include "core/files/file_layer.h"

namespace zarvelo {

TransformOutcome TransformFilePair(const FileRef& source, const FileRef& target, const FileOptions& options,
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
        if (auto opened = out.Open(target, in.Permissions(), options.policy); opened != TransformResult::Done)
            return opened;
        if (auto done = transform(in, out); done != TransformResult::Done) return done;
        return out.Commit();
    };
    TransformOutcome o;
    o.result = run();
    switch (o.result) {
    case TransformResult::SourceNotOpened:
    case TransformResult::SourceNotRead: o.error = in.error(); break;
    case TransformResult::TargetNotOpened:
    case TransformResult::TargetNotWritten:
    case TransformResult::TargetOnlyInPlace: o.error = out.error(); break;
    default: break;
    }
    o.keptResult = out.keptResult();
    return o;
}

}  // namespace zarvelo
