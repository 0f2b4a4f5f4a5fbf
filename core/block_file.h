#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "ciphers/block64.h"
#include "core/file_io.h"
#include "core/random_source.h"
#include "core/transform_options.h"
#include "core/types.h"

namespace zarvelo {

// A 64-bit block cipher as the container uses it: keyed once per file for one
// direction, then one block at a time.
template <class C>
concept BlockCipher = requires(C& c, const C& cc, const typename C::KeyMaterial& key, Direction d, Block64& b) {
    { c.SetKey(key, d) };
    { cc.TransformBlock(b) };
};

// Ciphers that can transform many independent blocks at once (interleaved or
// in vector lanes) get their CBC decryption done in batches.
template <class C>
concept BatchBlockCipher = BlockCipher<C> && requires(const C& cc, Block64* blocks, std::size_t n) {
    { cc.TransformBlocks(blocks, n) };
};

// Ciphers that refuse some key material before any key setup (Blowfish, a
// key of no bytes) say so here.
template <class C>
concept RefusingBlockCipher = BlockCipher<C> && requires(const typename C::KeyMaterial& key) {
    { C::RefusesKey(key) } -> std::convertible_to<bool>;
};

namespace detail {

// Source bytes per chunk: large enough that the system calls vanish from
// the profile, small enough to stay in the L2 cache.
inline constexpr std::size_t kChunk = 256 * 1024;

inline void Xor(Block64& a, const Block64& b)
{
    a.w[0] ^= b.w[0];
    a.w[1] ^= b.w[1];
}

template <BlockCipher C>
inline void CbcEncrypt(const C& cipher, Block64& chain, std::uint8_t* data, std::size_t blocks)
{
    Block64 c = chain;
    for (std::size_t k = 0; k < blocks; ++k, data += 8) {
        Xor(c, LoadBlock(data));
        cipher.TransformBlock(c);
        StoreBlock(data, c);
    }
    chain = c;
}

template <BlockCipher C>
inline void CbcDecrypt(const C& cipher, Block64& chain, std::uint8_t* data, std::size_t blocks)
{
    constexpr std::size_t kBatch = 64;
    Block64 cipherText[kBatch];
    Block64 work[kBatch];
    while (blocks > 0) {
        const std::size_t n = std::min(blocks, kBatch);
        for (std::size_t i = 0; i < n; ++i) work[i] = cipherText[i] = LoadBlock(data + 8 * i);
        if constexpr (BatchBlockCipher<C>) {
            cipher.TransformBlocks(work, n);
        } else {
            for (std::size_t i = 0; i < n; ++i) cipher.TransformBlock(work[i]);
        }
        Xor(work[0], chain);
        for (std::size_t i = 1; i < n; ++i) Xor(work[i], cipherText[i - 1]);
        for (std::size_t i = 0; i < n; ++i) StoreBlock(data + 8 * i, work[i]);
        chain = cipherText[n - 1];
        data += 8 * n;
        blocks -= n;
    }
}

struct Buffer {
    explicit Buffer(std::size_t size) : bytes(new (std::align_val_t(64)) std::uint8_t[size]) {}
    struct Free {
        void operator()(std::uint8_t* p) const { ::operator delete[](p, std::align_val_t(64)); }
    };
    std::unique_ptr<std::uint8_t[], Free> bytes;
    std::uint8_t* get() const { return bytes.get(); }
};

inline bool Report(const TransformOptions& options, std::uint64_t done, std::uint64_t total)
{
    return !options.progress || options.progress(done, total);
}

}  // namespace detail

// Encrypts the source into a container (header block, chained data blocks,
// padded block, length block). The key is set up before any file is opened.
template <BlockCipher C>
TransformResult EncryptBlockFile(const FileRef& source, const FileRef& target, const typename C::KeyMaterial& key,
                                 const TransformOptions& options = {})
{
    if constexpr (RefusingBlockCipher<C>) {
        if (C::RefusesKey(key)) return TransformResult::KeyRefused;
    }
    C cipher;
    cipher.SetKey(key, Direction::Encrypt);

    FileLayer& files = options.files ? *options.files : FileLayer::System();
    SystemRandom systemRandom;
    RandomSource& random = options.random ? *options.random : systemRandom;

    InputFile in(files);
    if (auto opened = in.Open(source); opened != TransformResult::Done) return opened;
    OutputFile out(files);
    if (auto opened = out.Open(target); opened != TransformResult::Done) return opened;

    const std::optional<std::uint64_t> size = in.Size();
    std::uint64_t remaining = size.value_or(UINT64_MAX);
    std::uint64_t done = 0;

    Block64 chain{{random.Time(), random.Next()}};
    cipher.TransformBlock(chain);
    std::uint8_t head[8];
    StoreBlock(head, chain);
    if (!out.Write(head, sizeof head)) return TransformResult::TargetNotWritten;

    detail::Buffer buffer(detail::kChunk);
    const std::uint8_t* tail = buffer.get();
    std::size_t r = 0;
    for (;;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(detail::kChunk, remaining));
        const std::ptrdiff_t got = want ? in.ReadUpTo(buffer.get(), want) : 0;
        if (got < 0) return TransformResult::SourceNotRead;
        const auto n = static_cast<std::size_t>(got);
        // A regular file that ends before its measured size was cut while we read it.
        if (size && n < want) return TransformResult::SourceNotRead;
        remaining -= n;
        done += n;
        const std::size_t whole = n / 8 * 8;
        detail::CbcEncrypt(cipher, chain, buffer.get(), whole / 8);
        if (!out.Write(buffer.get(), whole)) return TransformResult::TargetNotWritten;
        if (!detail::Report(options, done, size.value_or(0))) return TransformResult::Cancelled;
        if (n < detail::kChunk || remaining == 0) {
            tail = buffer.get() + whole;
            r = n - whole;
            break;
        }
    }
    in.Close();

    std::uint8_t last[16];
    std::memcpy(last, tail, r);
    for (std::size_t i = r; i < 8; ++i) last[i] = static_cast<std::uint8_t>(random.Next());
    Block64 padded = LoadBlock(last);
    detail::Xor(padded, chain);
    cipher.TransformBlock(padded);
    StoreBlock(last, padded);

    Block64 length{};
    length.w[0] = random.Next();
    length.w[1] = (random.Next() & ~std::uint32_t{0xF}) + static_cast<std::uint32_t>(r);
    detail::Xor(length, padded);
    cipher.TransformBlock(length);
    StoreBlock(last + 8, length);

    if (!out.Write(last, sizeof last)) return TransformResult::TargetNotWritten;
    if (!out.Commit()) return TransformResult::TargetNotWritten;
    return TransformResult::Done;
}

// Decrypts a container. Only whole blocks are read from a regular file; the
// bytes after the last whole block are ignored, as the original did.
template <BlockCipher C>
TransformResult DecryptBlockFile(const FileRef& source, const FileRef& target, const typename C::KeyMaterial& key,
                                 const TransformOptions& options = {})
{
    if constexpr (RefusingBlockCipher<C>) {
        if (C::RefusesKey(key)) return TransformResult::KeyRefused;
    }
    C cipher;
    cipher.SetKey(key, Direction::Decrypt);

    FileLayer& files = options.files ? *options.files : FileLayer::System();
    InputFile in(files);
    if (auto opened = in.Open(source); opened != TransformResult::Done) return opened;
    const std::optional<std::uint64_t> size = in.Size();
    if (size && *size < 24) return TransformResult::NotAContainer;
    OutputFile out(files);
    if (auto opened = out.Open(target); opened != TransformResult::Done) return opened;

    // Of a stream we cannot know which blocks are the last two until it ends,
    // so they and any partial block stay held back in front of the buffer.
    constexpr std::size_t kHeld = 16 + 7;
    std::uint64_t remaining = size ? *size / 8 * 8 : UINT64_MAX;
    std::uint64_t done = 0;

    std::uint8_t head[8];
    const std::ptrdiff_t headGot = in.ReadUpTo(head, sizeof head);
    if (headGot < 0 || (size && headGot < 8)) return TransformResult::SourceNotRead;
    if (headGot < 8) return TransformResult::NotAContainer;
    remaining -= 8;
    done += 8;
    Block64 chain = LoadBlock(head);

    detail::Buffer buffer(detail::kChunk + kHeld + 1);
    std::size_t pending = 0;
    for (;;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(detail::kChunk, remaining));
        const std::ptrdiff_t got = want ? in.ReadUpTo(buffer.get() + pending, want) : 0;
        if (got < 0) return TransformResult::SourceNotRead;
        const auto n = static_cast<std::size_t>(got);
        if (size && n < want) return TransformResult::SourceNotRead;
        remaining -= n;
        done += n;
        const std::size_t avail = pending + n;
        const bool end = n < detail::kChunk || remaining == 0;
        if (end) {
            if (avail < 16) return TransformResult::NotAContainer;
            pending = avail;
            break;
        }
        const std::size_t keep = 16 + avail % 8;
        const std::size_t blocks = (avail - keep) / 8;
        detail::CbcDecrypt(cipher, chain, buffer.get(), blocks);
        if (!out.Write(buffer.get(), blocks * 8)) return TransformResult::TargetNotWritten;
        std::memmove(buffer.get(), buffer.get() + blocks * 8, keep);
        pending = keep;
        if (!detail::Report(options, done, size.value_or(0))) return TransformResult::Cancelled;
    }
    in.Close();

    // The end of the input: data blocks, then the padded and the length block.
    const std::size_t whole = pending / 8;
    const std::size_t dataBlocks = whole - 2;
    detail::CbcDecrypt(cipher, chain, buffer.get(), dataBlocks);
    std::uint8_t* last = buffer.get() + dataBlocks * 8;
    detail::CbcDecrypt(cipher, chain, last, 2);
    const std::size_t r = LoadLe32(last + 12) & 7;
    if (!out.Write(buffer.get(), dataBlocks * 8 + r)) return TransformResult::TargetNotWritten;
    if (!out.Commit()) return TransformResult::TargetNotWritten;
    return TransformResult::Done;
}

}  // namespace zarvelo
