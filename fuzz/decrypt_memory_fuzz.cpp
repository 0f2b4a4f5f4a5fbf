// The decryption fuzzer's properties (fuzz/decryption_check.h) with the
// source and the target in memory, behind the file layer: no descriptor and
// no system call, and no thread either, for sources beyond one chunk (the
// ring of reader and writer threads, the parallel parts) are left to
// decrypt_block_file_fuzz: one of them takes as long as some thousand short
// inputs. So it runs thousands of inputs a second and reaches the corners
// of the container within CI's minute. Reads and writes come in pieces of
// the input's step.

#include <optional>

#include "fuzz/decryption_check.h"
#include "tests/support/memory_file_layer.h"

namespace zarvelo::fuzz {
namespace {

struct MemoryHarness {
    template <class Transform>
    Outcome Run(const DecryptionInput& in, Transform transform)
    {
        // Writes in pieces of a size of their own, so that they do not fall on the reads' boundaries.
        test::MemoryFileLayer files(in.source, in.stream, in.step, in.step * 3 + 5);
        TransformOptions options;
        options.files = &files;
        options.threads = in.threads;
        Outcome o;
        o.result = transform(test::MemoryFileLayer::Source(), test::MemoryFileLayer::Target(), options).result;
        o.target = files.target();
        if (!in.stream) o.read = files.read();
        return o;
    }
};

}  // namespace
}  // namespace zarvelo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zarvelo::fuzz;
    const std::optional<DecryptionInput> in = ParseDecryptionInput({data, size}, false);
    if (!in) return -1;
    MemoryHarness harness;
    FuzzDecryption(harness, *in);
    return 0;
}
