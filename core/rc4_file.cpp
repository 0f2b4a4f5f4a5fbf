#include "core/rc4_file.h"

#include "core/chunk_stream.h"
#include "core/file_pair.h"

namespace zarvelo {

TransformResult Rc4CryptFile(Rc4State& state, const FileRef& source, const FileRef& target,
                             const TransformOptions& options)
{
    FilePair files(options);
    InputFile& in = files.in;
    OutputFile& out = files.out;
    auto run = [&] {
        if (auto opened = files.Open(source, target); opened != TransformResult::Done) return opened;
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
