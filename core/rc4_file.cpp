#include "core/rc4_file.h"

#include "core/chunk_stream.h"
#include "core/file_io.h"

namespace zarvelo {

TransformResult Rc4CryptFile(Rc4State& state, const FileRef& source, const FileRef& target,
                             const TransformOptions& options)
{
    FileLayer& files = options.files ? *options.files : FileLayer::System();
    InputFile in(files, options.stop);
    OutputFile out(files, options.stop);
    auto run = [&] {
        if (auto opened = in.Open(source); opened != TransformResult::Done) return opened;
        if (auto opened = out.Open(target, in.Permissions()); opened != TransformResult::Done) return opened;
        auto transform = [&state](std::uint8_t* data, std::size_t size, bool) {
            Rc4Crypt(state, data, data, size);
            return detail::ChunkOut{data, size};
        };
        if (auto r = detail::StreamChunks(in, out, in.Size(), 0, options, transform); r != TransformResult::Done)
            return r;
        return out.Commit() ? TransformResult::Done : TransformResult::TargetNotWritten;
    };
    return detail::Noted(run(), options, in, out);
}

}  // namespace zarvelo
