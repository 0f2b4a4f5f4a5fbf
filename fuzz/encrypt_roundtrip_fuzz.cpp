// Encrypts arbitrary plaintext with an arbitrary key text and every cipher
// through the run's dispatch table, as the run calls it once the key is
// taken, then decrypts the result the same way. Source and target are in memory
// (tests/support/memory_file_layer.h), the free values of the container come from a
// generator seeded by the input. Properties: both runs succeed; a container
// has the start block, the whole blocks of the plaintext, the padded block
// and the length block (8 * (n / 8) + 24 bytes for n bytes), RC4 output the
// plaintext's length; decrypting gives the plaintext back.
//
// Input: byte 0 chooses the algorithm (bits 0-2), a stream as the source
// (bit 3) and the threads (bits 5-6); byte 1 the key length (bits 0-5); a
// long plaintext takes bits 4 and 7 of byte 0 and bits 6 and 7 of byte 1
// all set; then the key text (not empty: a run refuses that before), four
// bytes of seed, with a long plaintext three bytes giving a run of zeros
// put into its middle, and the plaintext.

#include <optional>
#include <string>

#include "core/run/run.h"
#include "fuzz/decryption_check.h"
#include "tests/support/memory_file_layer.h"

namespace zarvelo::fuzz {
namespace {

// splitmix64: every bit of the container's free words varies.
class SeededRandom final : public RandomSource {
public:
    explicit SeededRandom(std::uint64_t seed) : state_(seed) {}
    std::uint32_t Time() override { return Next(); }
    std::uint32_t Next() override
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return static_cast<std::uint32_t>(z ^ (z >> 31));
    }

private:
    std::uint64_t state_;
};

Outcome RunThrough(Algorithm algorithm, Direction direction, const std::string& keyText,
                   std::span<const std::uint8_t> source, const DecryptionInput& in, std::uint64_t seed)
{
    test::MemoryFileLayer files(source, in.stream, in.step, in.step * 3 + 5);
    SeededRandom random(seed);
    TransformOptions options;
    options.files = &files;
    options.random = &random;
    options.threads = in.threads;
    const TransformOutcome outcome = RunAlgorithm(algorithm, direction, keyText, test::MemoryFileLayer::Source(),
                                                  test::MemoryFileLayer::Target(), options);
    return {outcome.result, files.target(), std::nullopt};
}

}  // namespace
}  // namespace zarvelo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zarvelo;
    using namespace zarvelo::fuzz;
    // The decryption fuzzers' layout once the seed is taken out.
    if (size < 2 || size < 2u + (data[1] & 63) + 4) return -1;
    const std::size_t keyEnd = 2u + (data[1] & 63);
    std::uint32_t seed;
    std::memcpy(&seed, data + keyEnd, 4);
    Bytes rest(data, data + keyEnd);
    rest.insert(rest.end(), data + keyEnd + 4, data + size);
    const std::optional<DecryptionInput> in = ParseDecryptionInput(rest);
    if (!in || in->key.empty()) return -1;
    const Bytes& plain = in->source;

    static constexpr Algorithm kAlgorithms[] = {Algorithm::Blowfish, Algorithm::DES,    Algorithm::GOST,
                                                Algorithm::IDEA,     Algorithm::Loki91, Algorithm::RC4};
    const std::string keyText(reinterpret_cast<const char*>(in->key.data()), in->key.size());
    const Algorithm algorithm = kAlgorithms[in->cipher % 6];

    const Outcome encrypted = RunThrough(algorithm, Direction::Encrypt, keyText, plain, *in, seed);
    Check(encrypted.result == TransformResult::Done, "any plaintext encrypts");
    const bool rc4 = algorithm == Algorithm::RC4;
    const std::size_t expectedSize = rc4 ? plain.size() : plain.size() / 8 * 8 + 24;
    Check(encrypted.target.size() == expectedSize, "the container has 8 * (n / 8) + 24 bytes, RC4 output n");

    const Outcome decrypted = RunThrough(algorithm, Direction::Decrypt, keyText, encrypted.target, *in, seed);
    Check(decrypted.result == TransformResult::Done, "a container decrypts");
    Check(decrypted.target == plain, "decrypting gives the plaintext back");
    return 0;
}
