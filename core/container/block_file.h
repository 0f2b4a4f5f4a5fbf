#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>

#include "ciphers/block64.h"
#include "ciphers/cpu_level.h"
#include "core/container/random_source.h"
#include "core/container/transform_options.h"
#include "core/files/chunk_pipeline.h"
#include "core/files/file_pair.h"
#include "core/files/file_ref.h"
#include "core/files/transform_result.h"
#include "core/files/worker_pool.h"
#include "core/key/secret_memory.h"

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

inline void Xor(Block64& a, const Block64& b)
{
    a.w[0] ^= b.w[0];
    a.w[1] ^= b.w[1];
}

// A cipher whose CBC encryption has a form of its own at some levels runs it
// (IDEA); the others run the loop here with their block function inline.
template <BlockCipher C>
inline void CbcEncrypt(const C& cipher, Block64& chain, std::uint8_t* data, std::size_t blocks)
{
    if constexpr (requires { cipher.EncryptChained(chain, data, blocks); })
        cipher.EncryptChained(chain, data, blocks);
    else
        CbcEncryptBlocks(chain, data, blocks,
                         [&cipher](Block64& b) __attribute__((always_inline)) { cipher.TransformBlock(b); });
}

// Blocks per batch of CbcDecrypt. By default 960, a multiple of the group of
// every path (Blowfish 5 and 64, GOST 6, 16 and 96, IDEA 8, 16 and 64,
// LOKI91 4 and 64), so that no batch ends in a short tail: Blowfish gained
// 8% so. A cipher whose widest path takes more blocks at once names its own;
// CbcDecrypt holds every cipher to it.
template <class C>
constexpr std::size_t DecryptBatchBlocks()
{
    if constexpr (requires { C::kDecryptBatchBlocks; })
        return C::kDecryptBatchBlocks;
    else
        return 960;
}

template <BlockCipher C>
inline void CbcDecrypt(const C& cipher, Block64& chain, std::uint8_t* data, std::size_t blocks)
{
    constexpr std::size_t kBatch = DecryptBatchBlocks<C>();
    // The program's ciphers state the forms they choose from (kBatchPaths).
    if constexpr (requires { C::kBatchPaths; })
        static_assert(FillsEveryGroup(C::kBatchPaths, kBatch), "a batch that ends in a tail of some path's group");
    Block64 cipherText[kBatch];
    Block64 work[kBatch];
    while (blocks > 0) {
        const std::size_t n = std::min(blocks, kBatch);
        // On little-endian hosts the blocks are the bytes as they stand, and
        // whole copies beat a copy per block by 5%.
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(cipherText, data, 8 * n);
        } else {
            for (std::size_t i = 0; i < n; ++i) cipherText[i] = LoadBlock(data + 8 * i);
        }
        std::memcpy(work, cipherText, sizeof(Block64) * n);
        if constexpr (BatchBlockCipher<C>) {
            cipher.TransformBlocks(work, n);
        } else {
            for (std::size_t i = 0; i < n; ++i) cipher.TransformBlock(work[i]);
        }
        Xor(work[0], chain);
        for (std::size_t i = 1; i < n; ++i) Xor(work[i], cipherText[i - 1]);
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(data, work, 8 * n);
        } else {
            for (std::size_t i = 0; i < n; ++i) StoreBlock(data + 8 * i, work[i]);
        }
        chain = cipherText[n - 1];
        data += 8 * n;
        blocks -= n;
    }
}

// CBC decryption of a long run of blocks in parts on the pool: the blocks are
// independent once each part has the ciphertext block before it as its chain.
template <BlockCipher C>
void CbcDecryptParallel(const C& cipher, Block64& chain, std::uint8_t* data, std::size_t blocks, WorkerPool* pool)
{
    // Parts smaller than this cost more in waking threads than they save.
    constexpr std::size_t kMinPartBlocks = 4096;
    constexpr std::size_t kMaxParts = 64;
    const std::size_t parts = pool ? std::min({std::size_t(pool->size()), blocks / kMinPartBlocks, kMaxParts}) : 0;
    if (parts < 2) return CbcDecrypt(cipher, chain, data, blocks);

    std::size_t start[kMaxParts + 1];
    Block64 chains[kMaxParts];
    for (std::size_t p = 0; p <= parts; ++p) start[p] = p * blocks / parts;
    chains[0] = chain;
    for (std::size_t p = 1; p < parts; ++p) chains[p] = LoadBlock(data + 8 * (start[p] - 1));
    const Block64 last = LoadBlock(data + 8 * (blocks - 1));
    pool->Run(parts, [&](std::size_t p) {
        Block64 c = chains[p];
        CbcDecrypt(cipher, c, data + 8 * start[p], start[p + 1] - start[p]);
    });
    chain = last;
}

// Chunks of plaintext in, container blocks out; the last chunk gets the
// padded block and the length block appended.
template <BlockCipher C>
struct EncryptChunks {
    const C& cipher;
    RandomSource& random;
    Block64 chain;

    ChunkOut operator()(std::uint8_t* data, std::size_t size, bool last)
    {
        const std::size_t whole = size / 8 * 8;
        CbcEncrypt(cipher, chain, data, whole / 8);
        if (!last) return {data, whole};

        const std::size_t r = size - whole;
        std::uint8_t* tail = data + whole;
        for (std::size_t i = r; i < 8; ++i) tail[i] = static_cast<std::uint8_t>(random.Next());
        CbcEncrypt(cipher, chain, tail, 1);
        Block64 length{{random.Next(), (random.Next() & ~std::uint32_t{0xF}) + static_cast<std::uint32_t>(r)}};
        StoreBlock(tail + 8, length);
        CbcEncrypt(cipher, chain, tail + 8, 1);
        return {data, whole + 16};
    }
};

// Container blocks in, plaintext out. Which blocks are the padded and the
// length block is known only at the end of the input, so the last two whole
// blocks and any partial one are carried into the next chunk.
template <BlockCipher C>
struct DecryptChunks {
    const C& cipher;
    Block64 chain;
    WorkerPool* pool = nullptr;
    std::uint8_t carry[24] = {};
    std::size_t carried = 0;

    ChunkOut operator()(std::uint8_t* data, std::size_t size, bool last)
    {
        std::uint8_t* begin = data - carried;
        std::memcpy(begin, carry, carried);
        const std::size_t avail = carried + size;
        if (!last) {
            const std::size_t keep = 16 + avail % 8;
            const std::size_t blocks = (avail - keep) / 8;
            CbcDecryptParallel(cipher, chain, begin, blocks, pool);
            std::memcpy(carry, begin + 8 * blocks, keep);
            carried = keep;
            return {begin, 8 * blocks};
        }
        if (avail < 16) return {nullptr, 0, TransformResult::NotAContainer};
        const std::size_t blocks = avail / 8 - 2;
        CbcDecryptParallel(cipher, chain, begin, blocks + 2, pool);
        const std::size_t r = LoadLe32(begin + 8 * blocks + 12) & 7;
        return {begin, 8 * blocks + r};
    }
};

// A block-file transform: a key the cipher refuses ends it first; else the
// cipher is keyed for the direction before any file is opened and
// `transform` gets it with the opened files. The key schedule is wiped when
// this returns.
template <BlockCipher C, class Transform>
TransformOutcome TransformBlockFile(const FileRef& source, const FileRef& target, const typename C::KeyMaterial& key,
                                   Direction direction, const TransformOptions& options, Transform& transform,
                                   const SourceCheck& check = {})
{
    if constexpr (RefusingBlockCipher<C>) {
        if (C::RefusesKey(key)) return {TransformResult::KeyRefused, 0, {}};
    }
    // In secret memory, with its key schedule.
    const SecretBox<C> box;
    C& cipher = *box;
    cipher.SetKey(key, direction);
    return TransformFilePair(source, target, options,
                             [&](InputFile& in, OutputFile& out) { return transform(cipher, in, out); }, check);
}

}  // namespace detail

// Encrypts the source into a container (start block, chained data blocks,
// padded block, length block). The key is set up before any file is opened.
template <BlockCipher C>
TransformOutcome EncryptBlockFile(const FileRef& source, const FileRef& target, const typename C::KeyMaterial& key,
                                 const TransformOptions& options = {})
{
    auto encrypt = [&](const C& cipher, InputFile& in, OutputFile& out) {
        SystemRandom systemRandom;
        RandomSource& random = options.random ? *options.random : systemRandom;
        detail::EncryptChunks<C> transform{cipher, random, {{random.Time(), random.Next()}}};
        cipher.TransformBlock(transform.chain);
        std::uint8_t head[8];
        StoreBlock(head, transform.chain);
        if (!out.Write(head, sizeof head)) return WriteFailure(out);
        return detail::ChunkPipeline(in, out, options).Run(in.Size(), 0, std::ref(transform));
    };
    return detail::TransformBlockFile<C>(source, target, key, Direction::Encrypt, options, encrypt);
}

// Decrypts a container. The bytes after the last whole block are ignored, as
// the original did.
template <BlockCipher C>
TransformOutcome DecryptBlockFile(const FileRef& source, const FileRef& target, const typename C::KeyMaterial& key,
                                 const TransformOptions& options = {})
{
    auto decrypt = [&](const C& cipher, InputFile& in, OutputFile& out) {
        const std::optional<std::uint64_t> size = in.Size();
        std::uint8_t head[8];
        const std::ptrdiff_t got = in.ReadUpTo(head, sizeof head);
        if (got < 0) return ReadFailure(in);
        if (size && got < 8) return TransformResult::SourceNotRead;
        if (got < 8) return TransformResult::NotAContainer;

        std::optional<std::uint64_t> limit;
        if (size) limit = *size / 8 * 8 - 8;
        // Small files keep to one thread, with nothing to start.
        const unsigned threads = !options.useThreads ? 1 : options.threads ? options.threads : DefaultThreads();
        std::optional<WorkerPool> ownPool;
        if (!options.pool && threads > 1 && (!limit || *limit > detail::kChunk)) ownPool.emplace(threads);
        WorkerPool* pool = !options.useThreads ? nullptr : options.pool ? options.pool : ownPool ? &*ownPool : nullptr;
        detail::DecryptChunks<C> transform{cipher, LoadBlock(head), pool};
        return detail::ChunkPipeline(in, out, options).Run(limit, sizeof head, std::ref(transform));
    };
    // Too short to be a container: refused before the target is touched.
    auto longEnough = [](const InputFile& opened) {
        return opened.Size() && *opened.Size() < 24 ? TransformResult::NotAContainer : TransformResult::Done;
    };
    return detail::TransformBlockFile<C>(source, target, key, Direction::Decrypt, options, decrypt, longEnough);
}

}  // namespace zarvelo
