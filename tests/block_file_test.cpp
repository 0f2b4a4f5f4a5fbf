// The container format, proven with a toy cipher so that a fault shows as a
// format fault and not as a cipher fault.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "core/container/block_file.h"
#include "core/files/worker_pool.h"
#include "tests/support/memory_file_layer.h"
#include "tests/test_support.h"

namespace zarvelo {
namespace {

using test::Bytes;
using test::MsvcRand;
using test::TempDir;

// Counts SetKey calls on the current thread; a call on another thread would raise that thread's
// own copy. Other tests key toy ciphers too, so a test that reads it must set it to 0 first.
thread_local int g_setKeyCalls = 0;

// Invertible, key- and direction-dependent, and cheap; not a cipher.
struct ToyCipher {
    using KeyMaterial = std::uint32_t;
    std::uint32_t k = 0;
    Direction dir = Direction::Encrypt;
    void SetKey(const KeyMaterial& key, Direction d)
    {
        ++g_setKeyCalls;
        k = key;
        dir = d;
    }
    void TransformBlock(Block64& b) const
    {
        if (dir == Direction::Encrypt) {
            // The second word is masked with the already changed first word, so the decryption has
            // to undo the second word first. With k = 0, {1, 0} becomes {128, 385}: 1 rotated by
            // 7, then 128 * 3 + 1.
            b.w[0] = Rotl32(b.w[0] ^ k, 7);
            b.w[1] += b.w[0] * 3u + 1u;
        } else {
            // b.w[0] is still in its encrypted form here, which is the value the encryption added
            // from. Rotating left by 25 completes the 7 to a full 32 bits: {128, 385} goes back to
            // {1, 0}.
            b.w[1] -= b.w[0] * 3u + 1u;
            b.w[0] = Rotl32(b.w[0], 25) ^ k;
        }
    }
};

// The same, with a batch call, to run the decryption's batched path.
struct ToyBatchCipher : ToyCipher {
    // Must give exactly what TransformBlock gives for each block by itself, with no chaining
    // between blocks, as the tests expect equal plaintext from both ciphers.
    void TransformBlocks(Block64* blocks, std::size_t n) const
    {
        for (std::size_t i = 0; i < n; ++i) TransformBlock(blocks[i]);
    }
};

struct RefusingToyCipher : ToyCipher {
    // Static, so it can be asked before a cipher is keyed. It refuses key 0 alone; kKey would
    // pass.
    static bool RefusesKey(const KeyMaterial& key) { return key == 0; }
};

constexpr std::uint32_t kKey = 0x5EED1234;
constexpr std::uint32_t kTime = 1600000000;

Block64 Encrypted(Block64 b)
{
    ToyCipher c;
    c.SetKey(kKey, Direction::Encrypt);
    c.TransformBlock(b);
    return b;
}

// The container written straight from the format table, in one piece.
Bytes ReferenceContainer(const Bytes& plain, std::uint32_t time)
{
    // The generator's draws form one sequence, so they must be taken in the container's order:
    // first block, padding bytes, then the two length words. One draw more or less shifts all
    // later ones and the comparison fails.
    MsvcRand rand(time);
    Bytes out;
    auto put = [&out](const Block64& b) {
        std::uint8_t bytes[8];
        StoreBlock(bytes, b);
        out.insert(out.end(), bytes, bytes + 8);
    };
    const std::uint32_t t = rand.Time();
    Block64 chain = Encrypted({{t, rand.Next()}});
    put(chain);
    // 21 bytes give q = 2 and r = 5, and a container of 8 + 16 + 8 + 8 = 40 bytes: first block,
    // two data blocks, padded tail, length block.
    const std::size_t q = plain.size() / 8, r = plain.size() % 8;
    for (std::size_t k = 0; k < q; ++k) {
        Block64 p = LoadBlock(&plain[8 * k]);
        // Each plaintext block is XORed with the encrypted block before it; the encrypted first
        // block starts the chain.
        chain = Encrypted({{p.w[0] ^ chain.w[0], p.w[1] ^ chain.w[1]}});
        put(chain);
    }
    std::uint8_t tb[8];
    // Draws happen for padding bytes alone: three when r = 5, eight when r = 0. A tail block is
    // written even when r = 0, and then no byte of plain is read past its end.
    for (std::size_t i = 0; i < 8; ++i) tb[i] = i < r ? plain[8 * q + i] : std::uint8_t(rand.Next());
    Block64 t64 = LoadBlock(tb);
    chain = Encrypted({{t64.w[0] ^ chain.w[0], t64.w[1] ^ chain.w[1]}});
    put(chain);
    const std::uint32_t l0 = rand.Next();
    // The remainder sits in the low four bits and the rest stays random: a draw of 0x1237 with r =
    // 5 gives 0x1235. The separate statements for l0 and l1 fix which draw comes first.
    const std::uint32_t l1 = (rand.Next() & ~0xFu) + std::uint32_t(r);
    put(Encrypted({{l0 ^ chain.w[0], l1 ^ chain.w[1]}}));
    return out;
}

template <class C = ToyCipher>
TransformResult Encrypt(const std::string& src, const std::string& dst, std::uint32_t time = kTime)
{
    MsvcRand rand(time);
    TransformOptions o;
    o.random = &rand;
    return EncryptBlockFile<C>(FileRef::Path(src), FileRef::Path(dst), kKey, o).result;
}

template <class C = ToyCipher>
TransformResult Decrypt(const std::string& src, const std::string& dst, std::uint32_t key = kKey)
{
    return DecryptBlockFile<C>(FileRef::Path(src), FileRef::Path(dst), key).result;
}

class BlockFileSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BlockFileSizes, MatchesTheFormatAndRoundTrips)
{
    const std::size_t n = GetParam();
    TempDir dir;
    const Bytes plain = test::PatternBytes(n, std::uint32_t(n));
    test::WriteFile(dir / "plain", plain);

    ASSERT_EQ(Encrypt(dir / "plain", dir / "box"), TransformResult::Done);
    const Bytes box = test::ReadFile(dir / "box");
    EXPECT_EQ(box.size(), n / 8 * 8 + 24);
    // The round trip below would also pass if both directions shared the same mistake; comparing
    // with the independently built container rules that out.
    EXPECT_EQ(box, ReferenceContainer(plain, kTime));

    ASSERT_EQ(Decrypt(dir / "box", dir / "back"), TransformResult::Done);
    EXPECT_EQ(test::ReadFile(dir / "back"), plain);
    // The batched result goes to its own file, so the output of the run before cannot stand in for
    // it.
    ASSERT_EQ(Decrypt<ToyBatchCipher>(dir / "box", dir / "back2"), TransformResult::Done);
    EXPECT_EQ(test::ReadFile(dir / "back2"), plain);
}

std::vector<std::size_t> Sizes()
{
    std::vector<std::size_t> sizes;
    // Covers every remainder from 0 to 7 with no whole block and with up to four of them, and 40
    // itself with five.
    for (std::size_t n = 0; n <= 40; ++n) sizes.push_back(n);
    // Either side of the chunk, where the held-back blocks cross a read.
    for (std::size_t base : {detail::kChunk, 2 * detail::kChunk})
        for (std::size_t d : {24, 17, 16, 9, 8, 1, 0}) {
            // The distance 0 adds the base size twice, which does no harm: the instances are told
            // apart by index, not by value.
            sizes.push_back(base - d);
            sizes.push_back(base + d);
        }
    return sizes;
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlockFileSizes, ::testing::ValuesIn(Sizes()));

// Long inputs are decrypted in parts on several threads; every part's chain
// value is the block before it, wherever the chunks and parts happen to cut.
TEST(BlockFile, ParallelDecryptionAgreesForAnySplit)
{
    TempDir dir;
    for (std::size_t n : {3 * detail::kChunk + 5, 2 * detail::kChunk + 8 * 4097 + 3, 5 * detail::kChunk - 8}) {
        const Bytes plain = test::PatternBytes(n, std::uint32_t(n));
        test::WriteFile(dir / "plain", plain);
        ASSERT_EQ(Encrypt(dir / "plain", dir / "box"), TransformResult::Done);
        for (unsigned threads : {2u, 3u, 7u, 64u}) {
            TransformOptions o;
            o.threads = threads;
            ASSERT_EQ(DecryptBlockFile<ToyBatchCipher>(FileRef::Path(dir / "box"), FileRef::Path(dir / "back"), kKey, o),
                      TransformResult::Done);
            EXPECT_EQ(test::ReadFile(dir / "back"), plain) << n << " on " << threads;
        }
        // And with no thread at all, as a browser page runs it: the same
        // container, and the same bytes back.
        MsvcRand rand(kTime);
        TransformOptions inTurn;
        inTurn.useThreads = false;
        inTurn.threads = 64;
        inTurn.random = &rand;
        ASSERT_EQ(EncryptBlockFile<ToyCipher>(FileRef::Path(dir / "plain"), FileRef::Path(dir / "box2"), kKey, inTurn),
                  TransformResult::Done);
        EXPECT_EQ(test::ReadFile(dir / "box2"), test::ReadFile(dir / "box")) << n;
        ASSERT_EQ(DecryptBlockFile<ToyBatchCipher>(FileRef::Path(dir / "box"), FileRef::Path(dir / "back"), kKey,
                                                   inTurn),
                  TransformResult::Done);
        EXPECT_EQ(test::ReadFile(dir / "back"), plain) << n << " without threads";
    }
}

// A process bound to two cores (taskset, a container's cpuset) runs two
// threads, not one for each core of the machine.
TEST(BlockFile, ThreadsFollowTheCoresTheProcessMayUse)
{
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "this process may use only one core";
    cpu_set_t two;
    CPU_ZERO(&two);
    // The loop needs no upper bound for cpu, because the skip above leaves at least two allowed
    // cores to find.
    for (int cpu = 0, taken = 0; taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    }
    // A pid of 0 means the calling thread, so DefaultThreads has to be called from this same
    // thread to see the narrowed set.
    ASSERT_EQ(::sched_setaffinity(0, sizeof two, &two), 0);
    const unsigned threads = DefaultThreads();
    // The full set is restored before the result is checked, so that later tests do not run bound
    // to two cores.
    ASSERT_EQ(::sched_setaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(threads, 2u);
}

TEST(BlockFile, BytesAfterTheLastWholeBlockAreIgnored)
{
    TempDir dir;
    const Bytes plain = test::PatternBytes(21);
    test::WriteFile(dir / "plain", plain);
    ASSERT_EQ(Encrypt(dir / "plain", dir / "box"), TransformResult::Done);
    // The box has 40 bytes, so up to 7 more never complete another block. An eighth would, and a
    // different block would then be last.
    for (std::size_t extra = 1; extra <= 7; ++extra) {
        // Read afresh in each round; otherwise the junk of earlier rounds would add up to whole
        // blocks.
        Bytes box = test::ReadFile(dir / "box");
        box.insert(box.end(), extra, std::uint8_t(0xA5));
        test::WriteFile(dir / "junk", box);
        ASSERT_EQ(Decrypt(dir / "junk", dir / "back"), TransformResult::Done) << extra;
        EXPECT_EQ(test::ReadFile(dir / "back"), plain) << extra;
    }
}

TEST(BlockFile, WrongKeyGivesGarbageOfFormatLengthAndSuccess)
{
    TempDir dir;
    test::WriteFile(dir / "plain", test::PatternBytes(100));
    ASSERT_EQ(Encrypt(dir / "plain", dir / "box"), TransformResult::Done);
    ASSERT_EQ(Decrypt(dir / "box", dir / "back", kKey + 1), TransformResult::Done);
    const Bytes back = test::ReadFile(dir / "back");
    // 100 bytes make a box of 120, or 15 blocks, three of which are not whole data blocks. The
    // exact size is left open because the remainder comes from a length block decrypted with the
    // wrong key.
    EXPECT_EQ(back.size() / 8, 12u);  // 8k + r with k = 15 - 3
    EXPECT_NE(back, test::PatternBytes(100));
}

TEST(BlockFile, SameSecondGivesTheSameFirstBlock)
{
    TempDir dir;
    test::WriteFile(dir / "a", test::PatternBytes(30, 1));
    test::WriteFile(dir / "b", test::PatternBytes(50, 2));
    ASSERT_EQ(Encrypt(dir / "a", dir / "a.box", 7), TransformResult::Done);
    ASSERT_EQ(Encrypt(dir / "b", dir / "b.box", 7), TransformResult::Done);
    // Same plaintext as b.box but one second later, so a different first block can come from the
    // time alone.
    ASSERT_EQ(Encrypt(dir / "b", dir / "c.box", 8), TransformResult::Done);
    const Bytes a = test::ReadFile(dir / "a.box"), b = test::ReadFile(dir / "b.box"), c = test::ReadFile(dir / "c.box");
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 8, b.begin()));
    EXPECT_FALSE(std::equal(b.begin(), b.begin() + 8, c.begin()));
}

TEST(BlockFile, SystemRandomSourceRoundTrips)
{
    TempDir dir;
    const Bytes plain = test::PatternBytes(77);
    test::WriteFile(dir / "plain", plain);
    // No options are passed, so the random values are not known here and the round trip is checked
    // instead of the bytes.
    ASSERT_EQ(EncryptBlockFile<ToyCipher>(FileRef::Path(dir / "plain"), FileRef::Path(dir / "box"), kKey),
              TransformResult::Done);
    ASSERT_EQ(Decrypt(dir / "box", dir / "back"), TransformResult::Done);
    EXPECT_EQ(test::ReadFile(dir / "back"), plain);
}

TEST(BlockFile, KeyIsSetUpOnceBeforeAnyOpenAndRefusedKeysOpenNothing)
{
    TempDir dir;
    g_setKeyCalls = 0;
    EXPECT_EQ(Encrypt(dir / "missing", dir / "box"), TransformResult::SourceNotOpened);
    EXPECT_EQ(Decrypt(dir / "missing", dir / "box"), TransformResult::SourceNotOpened);
    // One call for each direction although neither source could be opened: the key setup comes
    // before the open.
    EXPECT_EQ(g_setKeyCalls, 2);
    EXPECT_FALSE(test::Exists(dir / "box"));

    test::WriteFile(dir / "plain", "x");
    test::WriteFile(dir / "target", "old");
    MsvcRand rand(1);
    TransformOptions o;
    o.random = &rand;
    g_setKeyCalls = 0;
    EXPECT_EQ(EncryptBlockFile<RefusingToyCipher>(FileRef::Path(dir / "plain"), FileRef::Path(dir / "target"), 0, o),
              TransformResult::KeyRefused);
    // The one-byte source is too short for a container, so KeyRefused also shows that the key is
    // judged before the content.
    EXPECT_EQ(DecryptBlockFile<RefusingToyCipher>(FileRef::Path(dir / "plain"), FileRef::Path(dir / "target"), 0),
              TransformResult::KeyRefused);
    EXPECT_EQ(g_setKeyCalls, 0);
    EXPECT_EQ(test::ReadFile(dir / "target"), Bytes({'o', 'l', 'd'}));
}

TEST(BlockFile, OpenFailuresLeaveTheTargetAlone)
{
    TempDir dir;
    test::WriteFile(dir / "target", "old");
    EXPECT_EQ(Encrypt(dir / "missing", dir / "target"), TransformResult::SourceNotOpened);
    EXPECT_EQ(Encrypt(dir.path(), dir / "target"), TransformResult::SourceNotOpened);  // a directory
    EXPECT_EQ(Encrypt("", dir / "target"), TransformResult::SourceNotOpened);
    EXPECT_EQ(test::ReadFile(dir / "target"), Bytes({'o', 'l', 'd'}));

    // From here the source is good, so the result can only speak of the target: a missing parent
    // directory, an empty path, a directory.
    test::WriteFile(dir / "plain", "data");
    EXPECT_EQ(Encrypt(dir / "plain", dir / "no/such/dir/box"), TransformResult::TargetNotOpened);
    EXPECT_EQ(Encrypt(dir / "plain", ""), TransformResult::TargetNotOpened);
    EXPECT_EQ(Encrypt(dir / "plain", dir.path()), TransformResult::TargetNotOpened);
}

TEST(BlockFile, SourcesTooShortForAContainerAreRefusedWithoutWriting)
{
    TempDir dir;
    test::WriteFile(dir / "target", "old");
    // The smallest container is 24 bytes: first block, padded tail and length block. 23 is one
    // byte short, and 8 and 16 are whole blocks but too few.
    for (std::size_t n : {0, 1, 8, 16, 23}) {
        test::WriteFile(dir / "short", test::PatternBytes(n));
        EXPECT_EQ(Decrypt(dir / "short", dir / "target"), TransformResult::NotAContainer) << n;
        EXPECT_EQ(test::ReadFile(dir / "target"), Bytes({'o', 'l', 'd'}));
    }
    // Just "target" and "short": a refused source leaves no other file in the directory.
    EXPECT_EQ(dir.Entries().size(), 2u);
}

TEST(BlockFile, ContainerOfExactly24BytesDecryptsToItsPaddedBlock)
{
    TempDir dir;
    // With no whole data block the box stays at 24 bytes for each r. At r = 0 the tail is all
    // padding and the output must be empty.
    for (std::size_t r = 0; r < 8; ++r) {
        test::WriteFile(dir / "plain", test::PatternBytes(r, 9));
        ASSERT_EQ(Encrypt(dir / "plain", dir / "box"), TransformResult::Done);
        ASSERT_EQ(test::ReadFile(dir / "box").size(), 24u);
        ASSERT_EQ(Decrypt(dir / "box", dir / "back"), TransformResult::Done);
        EXPECT_EQ(test::ReadFile(dir / "back"), test::PatternBytes(r, 9));
    }
}

// A pipe fed from a thread in uneven steps: the decryption cannot know the
// last blocks until the end of the input.
class Pipe {
public:
    explicit Pipe(Bytes data) : data_(std::move(data))
    {
        if (::pipe(fds_) != 0) throw std::runtime_error("pipe");
        // Writing happens on a thread because a pipe holds a limited amount: a long input written
        // from the constructor would block with nobody reading yet. Closing the write end
        // afterwards is what gives the reader its end of input.
        writer_ = std::thread([this] {
            std::size_t at = 0, step = 1;
            while (at < data_.size()) {
                const std::size_t n = std::min(step, data_.size() - at);
                if (::write(fds_[1], data_.data() + at, n) != ssize_t(n)) break;
                at += n;
                // The steps run 1, 10, 37, 118 and so on, so the data can arrive cut in the middle
                // of a block.
                step = step * 3 + 7;
            }
            ::close(fds_[1]);
        });
    }
    ~Pipe()
    {
        // Joined before the read end is closed, since a write to a pipe without a reader raises
        // SIGPIPE. The join waits until all data is written, so the reader must drain the pipe
        // unless the rest fits into it.
        writer_.join();
        ::close(fds_[0]);
    }
    // The Pipe keeps ownership: its destructor closes this descriptor, so it must outlive the call
    // that reads from it.
    int fd() const { return fds_[0]; }

private:
    Bytes data_;
    int fds_[2];
    std::thread writer_;
};

// A stream that ends exactly at a chunk boundary ends with an empty read.
TEST(BlockFile, StreamsGiveTheSameBytesAsFiles)
{
    TempDir dir;
    for (std::size_t n : {std::size_t(0), std::size_t(13), detail::kStreamStart - 1, detail::kStreamStart,
                          detail::kStreamStart + 9, detail::kChunk - 3, detail::kChunk, detail::kChunk + 21}) {
        const Bytes plain = test::PatternBytes(n, 5);
        MsvcRand rand(kTime);
        TransformOptions o;
        o.random = &rand;
        {
            Pipe in(plain);
            ASSERT_EQ(EncryptBlockFile<ToyCipher>(FileRef::Descriptor(in.fd(), "-"), FileRef::Path(dir / "box"), kKey, o),
                      TransformResult::Done);
        }
        Bytes box = test::ReadFile(dir / "box");
        EXPECT_EQ(box, ReferenceContainer(plain, kTime)) << n;
        box.insert(box.end(), {1, 2, 3});  // a stream is read to its end: junk must stay ignored
        {
            Pipe in(box);
            ASSERT_EQ(DecryptBlockFile<ToyBatchCipher>(FileRef::Descriptor(in.fd(), "-"), FileRef::Path(dir / "back"), kKey),
                      TransformResult::Done);
        }
        EXPECT_EQ(test::ReadFile(dir / "back"), plain) << n;
    }
}

// A stream is read on the caller's thread, into a small buffer and then a
// chunk, until its first chunk is full, and on a thread of its own after: a
// failed read is a failed run on every one of them.
TEST(BlockFile, StreamReadFailuresFailTheRun)
{
    struct FailingStream : test::MemoryFileLayer {
        using MemoryFileLayer::MemoryFileLayer;
        int failAt = 0;
        int calls = 0;
        ssize_t ReadSource(void* buffer, std::size_t size) override
        {
            if (++calls != failAt) return MemoryFileLayer::ReadSource(buffer, size);
            errno = EIO;
            return -1;
        }
    };
    for (std::size_t n : {std::size_t(13), detail::kChunk + 21}) {
        const Bytes plain = test::PatternBytes(n, 3);
        FailingStream counter(plain, true, 1 << 20);
        TransformOptions o;
        o.files = &counter;
        ASSERT_EQ(EncryptBlockFile<ToyCipher>(counter.Source(), counter.Target(), kKey, o), TransformResult::Done);
        for (int at : {1, 2, counter.calls}) {
            FailingStream files(plain, true, 1 << 20);
            files.failAt = at;
            o.files = &files;
            EXPECT_EQ(EncryptBlockFile<ToyCipher>(files.Source(), files.Target(), kKey, o), TransformResult::SourceNotRead)
                << n << " at " << at;
        }
    }
}

// Through the file layer's looks at a descriptor, a source in memory is a
// regular file or a stream, as the fuzzers and tests need: a file too short
// for a container is refused by its size, before a byte is read.
TEST(BlockFile, SourcesInMemoryAreFilesOrStreams)
{
    const Bytes plain = test::PatternBytes(29, 9);
    Bytes box = ReferenceContainer(plain, kTime);
    box.insert(box.end(), {1, 2, 3, 4, 5});
    const Bytes tooShort(box.begin(), box.begin() + 23);
    for (bool stream : {false, true}) {
        // Pieces of 5 and 7 bytes, so that every read and write is short.
        test::MemoryFileLayer files(box, stream, 5, 7);
        TransformOptions o;
        o.files = &files;
        ASSERT_EQ(DecryptBlockFile<ToyCipher>(files.Source(), files.Target(), kKey, o), TransformResult::Done);
        EXPECT_EQ(files.target(), plain);
        EXPECT_EQ(files.read(), box.size());

        test::MemoryFileLayer shortFiles(tooShort, stream);
        o.files = &shortFiles;
        EXPECT_EQ(DecryptBlockFile<ToyCipher>(shortFiles.Source(), shortFiles.Target(), kKey, o),
                  TransformResult::NotAContainer);
        EXPECT_EQ(shortFiles.read(), stream ? tooShort.size() : 0u);
        EXPECT_TRUE(shortFiles.target().empty());
    }
}

TEST(BlockFile, ShortStreamIsNoContainer)
{
    TempDir dir;
    // One byte below the smallest container; with a pipe this shows only when the input ends.
    Pipe in(test::PatternBytes(23));
    EXPECT_EQ(DecryptBlockFile<ToyCipher>(FileRef::Descriptor(in.fd(), "-"), FileRef::Path(dir / "back"), kKey),
              TransformResult::NotAContainer);
    EXPECT_FALSE(test::Exists(dir / "back"));
}

TEST(BlockFile, CancelKeepsTheOldTargetAndLeavesNothing)
{
    TempDir dir;
    test::WriteFile(dir / "plain", test::PatternBytes(3 * detail::kChunk));
    test::WriteFile(dir / "target", "old");
    int calls = 0;
    TransformOptions o;
    o.progress = [&calls](std::uint64_t done, std::uint64_t total) {
        EXPECT_EQ(total, 3 * detail::kChunk);
        EXPECT_LE(done, total);
        // False cancels: the first report lets the encryption go on and the second stops it. The
        // count is not reset, so the decryption is stopped at its first report.
        return ++calls < 2;
    };
    EXPECT_EQ(EncryptBlockFile<ToyCipher>(FileRef::Path(dir / "plain"), FileRef::Path(dir / "target"), kKey, o),
              TransformResult::Cancelled);
    // The plain file serves as a container here: it is long enough, and a wrong content is not
    // detected, so the cancel is what ends the run.
    EXPECT_EQ(DecryptBlockFile<ToyCipher>(FileRef::Path(dir / "plain"), FileRef::Path(dir / "target"), kKey, o),
              TransformResult::Cancelled);
    EXPECT_EQ(test::ReadFile(dir / "target"), Bytes({'o', 'l', 'd'}));
    // "plain" and "target" alone remain, so neither cancelled run left a partial output behind.
    EXPECT_EQ(dir.Entries().size(), 2u);
}

}  // namespace
}  // namespace zarvelo
