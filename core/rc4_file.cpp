#include "core/rc4_file.h"

#include "core/block_file.h"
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

    const std::optional<std::uint64_t> size = in.Size();
    std::uint64_t remaining = size.value_or(UINT64_MAX);
    std::uint64_t done = 0;
    detail::Buffer buffer(detail::kChunk);
    for (;;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(detail::kChunk, remaining));
        const std::ptrdiff_t got = want ? in.ReadUpTo(buffer.get(), want) : 0;
        if (got < 0) return TransformResult::SourceNotRead;
        const auto n = static_cast<std::size_t>(got);
        if (size && n < want) return TransformResult::SourceNotRead;
        remaining -= n;
        done += n;
        Rc4Crypt(state, buffer.get(), buffer.get(), n);
        if (!out.Write(buffer.get(), n)) return TransformResult::TargetNotWritten;
        if (!detail::Report(options, done, size.value_or(0))) return TransformResult::Cancelled;
        if (n < detail::kChunk || remaining == 0) break;
    }
    in.Close();
    if (!out.Commit()) return TransformResult::TargetNotWritten;
    return TransformResult::Done;
}

}  // namespace zarvelo
