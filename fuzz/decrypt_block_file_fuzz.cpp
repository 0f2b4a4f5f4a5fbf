// Decrypts arbitrary sources with every cipher, from a regular file (a memfd)
// or from a stream (a pipe fed in pieces), and holds the result against a
// plain block-by-block CBC decryption written here from the format: no
// crash, Done or NotAContainer only, 8k + r bytes out, and of a regular file
// nothing read beyond its last whole block.
//
// Input: byte 0 chooses the cipher (bits 0-2), a stream (bit 3) and the
// threads (bits 5-6); byte 1 the key length (bits 0-5); a long source takes
// bits 4 and 7 of byte 0 and bits 6 and 7 of byte 1 all set, as long
// sources are slow; then the
// key bytes; with a long source three bytes give a run of zeros put into the
// middle of the rest, so that chunk boundaries and parallel parts are
// crossed; the rest is the source.

#include <signal.h>

#include <array>
#include <cstring>
#include <optional>
#include <span>

#include "core/block_ciphers.h"
#include "core/block_file.h"
#include "core/rc4_file.h"
#include "fuzz/fuzz_support.h"

namespace zarvelo::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Input {
    unsigned cipher = 0;
    bool stream = false;
    unsigned threads = 1;
    std::span<const std::uint8_t> key;
    Bytes source;
    std::size_t step = 1;
};

std::optional<Input> Parse(std::span<const std::uint8_t> data)
{
    if (data.size() < 2) return std::nullopt;
    Input in;
    in.cipher = data[0] & 7;
    in.stream = data[0] & 8;
    const bool stretch = (data[0] & 0x90) == 0x90 && (data[1] & 0xC0) == 0xC0;
    in.threads = 1u + (data[0] >> 5 & 3);
    const std::size_t keyLength = data[1] & 63;
    data = data.subspan(2);
    if (data.size() < keyLength) return std::nullopt;
    in.key = data.first(keyLength);
    data = data.subspan(keyLength);

    std::size_t gap = 0;
    if (stretch) {
        if (data.size() < 3) return std::nullopt;
        // Up to a MiB past the first chunk.
        gap = (std::size_t(data[0]) | std::size_t(data[1]) << 8 | std::size_t(data[2]) << 16) % (detail::kChunk + (1u << 20));
        data = data.subspan(3);
    }
    const std::size_t half = data.size() / 2;
    in.source.assign(data.begin(), data.begin() + half);
    in.source.resize(half + gap);
    in.source.insert(in.source.end(), data.begin() + half, data.end());
    // Long sources in pieces of up to a MiB; small ones byte by byte at worst.
    in.step = (1 + data.size() % 4093) * (stretch ? 256 : 1);
    return in;
}

template <std::size_t N>
std::array<std::uint8_t, N> KeyBytes(std::span<const std::uint8_t> key)
{
    std::array<std::uint8_t, N> bytes{};
    std::memcpy(bytes.data(), key.data(), std::min(N, key.size()));
    return bytes;
}

// The format read directly: C0 the first chain value, k = m / 8 - 3 data
// blocks, the padded block, the length block whose word 1 holds r.
template <class C>
Bytes ReferenceDecryption(const typename C::KeyMaterial& key, const Bytes& source)
{
    C cipher;
    cipher.SetKey(key, Direction::Decrypt);
    const std::size_t blocks = source.size() / 8;
    Bytes out;
    out.reserve(source.size());
    Block64 chain = LoadBlock(source.data());
    Block64 t{};
    for (std::size_t i = 1; i < blocks; ++i) {
        const Block64 c = LoadBlock(source.data() + 8 * i);
        Block64 p = c;
        cipher.TransformBlock(p);
        p.w[0] ^= chain.w[0];
        p.w[1] ^= chain.w[1];
        chain = c;
        if (i + 2 < blocks) {
            std::uint8_t bytes[8];
            StoreBlock(bytes, p);
            out.insert(out.end(), bytes, bytes + 8);
        } else if (i + 2 == blocks) {
            t = p;
        } else {
            std::uint8_t bytes[8];
            StoreBlock(bytes, t);
            out.insert(out.end(), bytes, bytes + (p.w[1] & 7));
        }
    }
    return out;
}

template <class C, class DecryptCipher = C>
void FuzzBlockCipher(const typename C::KeyMaterial& key, const Input& in, bool refused)
{
    MemFile target;
    TransformOptions options;
    options.threads = in.threads;
    TransformResult result;
    std::optional<MemFile> file;
    std::optional<FedPipe> pipe;
    if (in.stream) {
        pipe.emplace(in.source, in.step);
        result = DecryptBlockFile<DecryptCipher>(FileRef::Descriptor(pipe->fd(), "-"),
                                                 FileRef::Descriptor(target.fd(), "-"), key, options);
    } else {
        file.emplace(in.source);
        result = DecryptBlockFile<DecryptCipher>(FileRef::Descriptor(file->fd(), "-"),
                                                 FileRef::Descriptor(target.fd(), "-"), key, options);
    }
    const Bytes out = target.Contents();
    if (refused) {
        Check(result == TransformResult::KeyRefused, "a key of no bytes is refused");
        Check(out.empty(), "a refused key writes nothing");
        return;
    }
    if (in.source.size() < 24) {
        Check(result == TransformResult::NotAContainer, "fewer than 24 bytes are no container");
        Check(out.empty(), "no container writes nothing");
        if (file) Check(::lseek(file->fd(), 0, SEEK_CUR) == 0, "a short file is refused before it is read");
        return;
    }
    Check(result == TransformResult::Done, "24 bytes or more decrypt");
    const std::size_t k = in.source.size() / 8 - 3;
    Check(out.size() >= 8 * k && out.size() <= 8 * k + 7, "the output has 8k + r bytes");
    Check(out == ReferenceDecryption<DecryptCipher>(key, in.source), "the output is the CBC decryption");
    if (file) {
        const off_t wholeBlocks = static_cast<off_t>(in.source.size() / 8 * 8);
        Check(::lseek(file->fd(), 0, SEEK_CUR) == wholeBlocks, "a file is read up to its last whole block");
    }
}

void FuzzRc4(const Input& in)
{
    // An empty key never reaches RC4: the run refuses it first.
    const std::uint8_t one = 0;
    const std::span<const std::uint8_t> key = in.key.empty() ? std::span(&one, 1) : in.key;
    MemFile target;
    std::optional<MemFile> file;
    std::optional<FedPipe> pipe;
    int fd;
    if (in.stream) {
        pipe.emplace(in.source, in.step);
        fd = pipe->fd();
    } else {
        file.emplace(in.source);
        fd = file->fd();
    }
    WipedKey<Rc4State> state;
    Rc4SetKey(state.key, key);
    const TransformResult result = Rc4CryptFile(state.key, FileRef::Descriptor(fd, "-"), FileRef::Descriptor(target.fd(), "-"));
    Check(result == TransformResult::Done, "RC4 takes any source");

    Rc4State reference;
    Rc4SetKey(reference, key);
    Bytes expected(in.source.size());
    Rc4Crypt(reference, in.source.data(), expected.data(), expected.size());
    Check(target.Contents() == expected, "RC4 output is the source XOR the keystream");
}

}  // namespace
}  // namespace zarvelo::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A refused input stops reading early; the feeder then meets a closed pipe.
    ::signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zarvelo;
    using namespace zarvelo::fuzz;
    const std::optional<Input> in = Parse({data, size});
    if (!in) return -1;
    switch (in->cipher % 6) {
    case 0:
        FuzzBlockCipher<BlowfishCipher<Direction::Encrypt>, BlowfishCipher<Direction::Decrypt>>(in->key, *in,
                                                                                               in->key.empty());
        break;
    case 1: FuzzBlockCipher<DesCipher>(KeyBytes<8>(in->key), *in, false); break;
    case 2: FuzzBlockCipher<GostCipher>(KeyBytes<32>(in->key), *in, false); break;
    case 3: FuzzBlockCipher<IdeaCipher>(KeyBytes<16>(in->key), *in, false); break;
    case 4: FuzzBlockCipher<LokiCipher>(KeyBytes<8>(in->key), *in, false); break;
    case 5: FuzzRc4(*in); break;
    }
    return 0;
}
