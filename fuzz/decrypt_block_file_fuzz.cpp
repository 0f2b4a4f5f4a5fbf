// Decrypts arbitrary sources with every cipher, from a regular file (a memfd)
// or from a stream (a pipe fed in pieces), and holds the result against a
// plain block-by-block CBC decryption written here from the format: no
// crash, Done or NotAContainer only, 8k + r bytes out, and a regular file
// read to its end (its size is only a hint) unless it is refused by it. The real descriptors make it
// slow; decrypt_memory_fuzz holds the same properties in memory. The input
// is laid out as fuzz/decryption_check.h describes.

#include <unistd.h>

#include <optional>

#include "fuzz/decryption_check.h"

namespace zarvelo::fuzz {
namespace {

struct DescriptorHarness {
    template <class Transform>
    Outcome Run(const DecryptionInput& in, Transform transform)
    {
        MemFile target;
        TransformOptions options;
        options.threads = in.threads;
        Outcome o;
        if (in.stream) {
            FedPipe pipe(in.source, in.step);
            o.result = transform(FileRef::Descriptor(pipe.fd(), "-"), FileRef::Descriptor(target.fd(), "-"), options).result;
        } else {
            MemFile file(in.source);
            o.result = transform(FileRef::Descriptor(file.fd(), "-"), FileRef::Descriptor(target.fd(), "-"), options).result;
            o.read = static_cast<std::size_t>(::lseek(file.fd(), 0, SEEK_CUR));
        }
        o.target = target.Contents();
        return o;
    }
};

}  // namespace
}  // namespace zarvelo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zarvelo::fuzz;
    const std::optional<DecryptionInput> in = ParseDecryptionInput({data, size});
    if (!in) return -1;
    DescriptorHarness harness;
    FuzzDecryption(harness, *in);
    return 0;
}
