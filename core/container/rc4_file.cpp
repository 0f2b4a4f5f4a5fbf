/*
 * Runs a file through RC4 chunk by chunk, each chunk overwritten in its own buffer.
 */
#include "core/container/rc4_file.h"

#include "core/files/chunk_pipeline.h"
#include "core/files/file_pair.h"

namespace zarvelo {

TransformOutcome Rc4CryptFile(Rc4State& state, const FileRef& source, const FileRef& target,
                              const TransformOptions& options)
{
    // The state is held by reference, so the keystream runs on from chunk to chunk; another file
    // needs a freshly keyed state.
    auto crypt = [&state](std::uint8_t* data, std::size_t size, bool) {
        Rc4Crypt(state, data, data, size);
        return detail::ChunkOut{data, size};
    };
    return TransformFilePair(source, target, options, [&](InputFile& in, OutputFile& out) {
        return detail::ChunkPipeline(in, out, options).Run(in.Size(), 0, crypt);
    });
}

}  // namespace zarvelo
