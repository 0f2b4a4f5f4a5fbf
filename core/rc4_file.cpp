#include "core/rc4_file.h"

#include "core/chunk_stream.h"
#include "core/file_io.h"

namespace zarvelo {

TransformResult Rc4CryptFile(Rc4State& state, const FileRef& source, const FileRef& target,
                             const TransformOptions& options)
{
    FileLayer& files = options.files ? *options.files : FileLayer::System();
    InputFile in(files);
    if (auto opened = in.Open(source); opened != TransformResult::Done) return opened;
    OutputFile out(files);
    if (auto opened = out.Open(target); opened != TransformResult::Done) return opened;

    auto transform = [&state](std::uint8_t* data, std::size_t size, bool) {
        Rc4Crypt(state, data, data, size);
        return detail::ChunkOut{data, size};
    };
    if (auto r = detail::StreamChunks(in, out, in.Size(), 0, options, transform); r != TransformResult::Done) return r;
    if (!out.Commit()) return TransformResult::TargetNotWritten;
    return TransformResult::Done;
}

}  // namespace zarvelo
