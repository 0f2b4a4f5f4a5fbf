// The chunk pipeline alone, with a transform that checks what it is given:
// chunks in order and whole, `last` once at the end, a failure from any of
// its three parties ending the run with that failure, and a stop that
// reaches a thread blocked on a pipe. The same with the threads turned off,
// as a browser page runs it: the same bytes and failures, every read and
// write on the caller's thread.

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "core/files/chunk_pipeline.h"
#include "core/files/file_layer.h"
#include "core/files/input_file.h"
#include "core/files/output_file.h"

namespace zarvelo::detail {
namespace {

constexpr std::uint64_t kNever = UINT64_MAX;

// A byte for each offset that differs between neighbouring chunks, so that
// chunks swapped, repeated or dropped show.
std::uint8_t PatternByte(std::uint64_t at)
{
    return static_cast<std::uint8_t>(at * 131 + (at >> 11) + (at >> 22) * 7);
}

// A source of `size` pattern bytes made as it is read, and a target in
// memory, behind descriptor numbers no process holds. The read that starts
// at or past `failReadAt` bytes, and the write past `failWriteAt`, fail with
// EIO. A write at or past `stallWriteAt` waits for the failed read and then
// is interrupted, as the wake signal interrupts a write to a stalled pipe.
class PatternLayer final : public FileLayerFilter {
public:
    static constexpr int kSourceFd = INT_MAX - 1;
    static constexpr int kTargetFd = INT_MAX - 2;

    PatternLayer(std::uint64_t size, bool stream) : size_(size), stream_(stream) {}

    std::uint64_t failReadAt = kNever;
    std::uint64_t failWriteAt = kNever;
    std::uint64_t stallWriteAt = kNever;

    ssize_t Read(int fd, void* buffer, std::size_t size) override
    {
        if (fd != kSourceFd) return Fail(EBADF);
        NoteThread();
        if (read_ >= failReadAt) {
            readFailed_ = true;
            readFailed_.notify_all();
            return Fail(EIO);
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - read_));
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        for (std::size_t i = 0; i < n; ++i) bytes[i] = PatternByte(read_ + i);
        read_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t Write(int fd, const void* buffer, std::size_t size) override
    {
        if (fd != kTargetFd) return Fail(EBADF);
        NoteThread();
        if (target_.size() + size > failWriteAt) return Fail(EIO);
        if (target_.size() >= stallWriteAt) {
            readFailed_.wait(false);
            return Fail(EINTR);
        }
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        target_.insert(target_.end(), bytes, bytes + size);
        return static_cast<ssize_t>(size);
    }
    int Stat(int fd, struct stat& st) override
    {
        if (fd != kSourceFd && fd != kTargetFd) return static_cast<int>(Fail(EBADF));
        st = {};
        st.st_mode = (stream_ ? S_IFIFO : S_IFREG) | 0600;
        if (!stream_ && fd == kSourceFd) st.st_size = static_cast<off_t>(size_);
        return 0;
    }

    std::uint64_t read() const { return read_; }
    const std::vector<std::uint8_t>& target() const { return target_; }
    // Whether a read or a write ran on a thread other than the one that made
    // the layer.
    bool offThread() const { return offThread_; }

private:
    void NoteThread()
    {
        if (std::this_thread::get_id() != owner_) offThread_ = true;
    }
    static ssize_t Fail(int error)
    {
        errno = error;
        return -1;
    }

    std::uint64_t size_;
    bool stream_;
    std::atomic<std::uint64_t> read_{0};
    std::atomic<bool> readFailed_{false};
    std::vector<std::uint8_t> target_;
    std::thread::id owner_ = std::this_thread::get_id();
    std::atomic<bool> offThread_{false};
};

// Checks each chunk against the pattern at the offset the chunks so far
// have reached, and returns it with every byte inverted, so that the target
// shows it went through here. Fails with `failWith` at chunk `failAt`.
struct CheckingTransform {
    std::uint64_t at = 0;
    int calls = 0;
    int lastCalls = 0;
    bool wrongThread = false;
    std::thread::id caller = std::this_thread::get_id();
    int failAt = -1;
    TransformResult failWith = TransformResult::Done;
    std::atomic<int>* stopAt = nullptr;  // set when chunk `failAt` comes

    ChunkOut operator()(std::uint8_t* data, std::size_t size, bool last)
    {
        const int call = calls++;
        wrongThread |= std::this_thread::get_id() != caller;
        lastCalls += last;
        EXPECT_FALSE(lastCalls > 1 || (lastCalls == 1 && !last)) << "a chunk after the last, at call " << call;
        EXPECT_LE(size, kChunk);
        if (call == failAt && stopAt) stopAt->store(1);
        if (call == failAt && failWith != TransformResult::Done) return {nullptr, 0, failWith};
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] != PatternByte(at + i)) {
                ADD_FAILURE() << "chunk " << call << " holds the wrong bytes at " << at + i;
                break;
            }
            data[i] = static_cast<std::uint8_t>(~data[i]);
        }
        at += size;
        return {data, size};
    }
};

// The target is the inverted pattern up to its length; how long it should
// be is the caller's to check.
::testing::AssertionResult TargetIsTransformedPrefix(const std::vector<std::uint8_t>& target)
{
    for (std::size_t i = 0; i < target.size(); ++i)
        if (target[i] != static_cast<std::uint8_t>(~PatternByte(i)))
            return ::testing::AssertionFailure() << "target byte " << i << " is not its source's";
    return ::testing::AssertionSuccess();
}

struct Outcome {
    TransformResult result;
    std::uint64_t lastDone = 0;
    std::uint64_t lastTotal = 0;
    int reports = 0;
    int inputError = 0;
};

Outcome RunPipeline(PatternLayer& layer, std::optional<std::uint64_t> limit, CheckingTransform& transform,
                    FileOptions options = {}, int cancelAtReport = -1)
{
    Outcome run{};
    options.progress = [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_GE(done, run.lastDone) << "progress went back";
        run.lastDone = done;
        run.lastTotal = total;
        return run.reports++ != cancelAtReport;
    };
    InputFile in(layer, options.stop);
    OutputFile out(layer, options.stop);
    EXPECT_EQ(in.Open(FileRef::Descriptor(PatternLayer::kSourceFd, "in")), TransformResult::Done);
    EXPECT_EQ(out.Open(FileRef::Descriptor(PatternLayer::kTargetFd, "out")), TransformResult::Done);
    run.result = ChunkPipeline(in, out, options).Run(limit, 8, std::ref(transform));
    run.inputError = in.error();
    return run;
}

// Sizes on both sides of the first read's buffer and of a chunk, and one
// that goes round the ring of four more than once; as files and as streams.
TEST(ChunkPipeline, PassesEveryByteInOrderOnce)
{
    const std::uint64_t sizes[] = {0, 1, kStreamStart - 1, kStreamStart, kStreamStart + 1,
                                   kChunk - 1, kChunk, kChunk + 1, 5 * kChunk + 7};
    for (bool threads : {true, false}) {
        for (bool stream : {false, true}) {
            for (std::uint64_t size : sizes) {
                SCOPED_TRACE(testing::Message() << (stream ? "stream" : "file") << " of " << size << " bytes"
                                                << (threads ? "" : ", without threads"));
                PatternLayer layer(size, stream);
                CheckingTransform transform;
                FileOptions options;
                options.useThreads = threads;
                const Outcome run =
                    RunPipeline(layer, stream ? std::nullopt : std::optional(size), transform, options);
                EXPECT_EQ(run.result, TransformResult::Done);
                EXPECT_EQ(transform.at, size);
                EXPECT_EQ(transform.lastCalls, 1);
                EXPECT_EQ(transform.calls, static_cast<int>(size / kChunk + 1));
                EXPECT_FALSE(transform.wrongThread) << "the transform ran on a thread of the pipeline";
                EXPECT_EQ(layer.target().size(), size);
                EXPECT_TRUE(TargetIsTransformedPrefix(layer.target()));
                EXPECT_EQ(run.lastDone, 8 + size);
                EXPECT_EQ(run.lastTotal, stream ? 0 : size);
                EXPECT_FALSE(!threads && layer.offThread()) << "a read or write off the caller's thread";
            }
        }
    }
}

// A file that grew after it was measured is read as far as it goes; one cut
// short is a read failure, whether it ends within the first chunk or later.
TEST(ChunkPipeline, ReadsAGrownFileToItsEndAndRefusesACutOne)
{
    struct Case {
        std::uint64_t size;
        std::uint64_t limit;
        TransformResult result;
    } cases[] = {
        {kChunk + 3, kChunk - 1, TransformResult::Done},
        {3 * kChunk, 100, TransformResult::Done},
        {100, 101, TransformResult::SourceNotRead},
        {kChunk - 1, kChunk, TransformResult::SourceNotRead},
        {3 * kChunk + 5, 3 * kChunk + 6, TransformResult::SourceNotRead},
    };
    for (bool threads : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.limit << " when measured"
                                            << (threads ? "" : ", without threads"));
            PatternLayer layer(c.size, false);
            CheckingTransform transform;
            FileOptions options;
            options.useThreads = threads;
            const Outcome run = RunPipeline(layer, c.limit, transform, options);
            EXPECT_EQ(run.result, c.result);
            EXPECT_TRUE(TargetIsTransformedPrefix(layer.target()));
            if (c.result == TransformResult::Done) {
                EXPECT_EQ(layer.target().size(), c.size);
            } else {
                EXPECT_EQ(transform.lastCalls, 0) << "a cut file's end went to the transform as its end";
            }
        }
    }
}

// A failure in the middle, from the reader, the writer or the transform,
// or a cancel by the progress or the stop flag, ends the run with its own
// result: no later chunk is transformed, what was written is the source's
// in order, and the reader does not go on through the source. A thread that
// the failure interrupts does not report its own end as the run's.
TEST(ChunkPipeline, EndsWithTheFirstFailureWhereverItComes)
{
    enum class From { Reader, ReaderWhileWriting, Writer, Transform, Progress, StopFlag };
    struct Case {
        const char* what;
        From from;
        std::uint64_t size;
        std::uint64_t at;  // bytes, or the chunk number for the others
        TransformResult result;
    } cases[] = {
        {"a read at the start", From::Reader, 100, 0, TransformResult::SourceNotRead},
        {"a read in the ring", From::Reader, 16 * kChunk, 2 * kChunk, TransformResult::SourceNotRead},
        {"a read while a write waits", From::ReaderWhileWriting, 16 * kChunk, 3 * kChunk,
         TransformResult::SourceNotRead},
        {"a write of a short source", From::Writer, 100, 0, TransformResult::TargetNotWritten},
        {"a write in the ring", From::Writer, 16 * kChunk, kChunk, TransformResult::TargetNotWritten},
        {"the transform of a short source", From::Transform, 100, 0, TransformResult::NotAContainer},
        {"the transform in the ring", From::Transform, 16 * kChunk, 2, TransformResult::NotAContainer},
        {"the progress", From::Progress, 16 * kChunk, 2, TransformResult::Cancelled},
        {"the stop flag", From::StopFlag, 16 * kChunk, 2, TransformResult::Cancelled},
    };
    for (bool threads : {true, false}) {
        for (bool stream : {false, true}) {
            for (const Case& c : cases) {
                // In turn, a write waits for no read: nothing can stall it.
                if (!threads && c.from == From::ReaderWhileWriting) continue;
                SCOPED_TRACE(testing::Message() << c.what << (stream ? ", stream" : ", file")
                                                << (threads ? "" : ", without threads"));
                PatternLayer layer(c.size, stream);
                CheckingTransform transform;
                std::atomic<int> stop{0};
                FileOptions options;
                options.useThreads = threads;
                int cancelAt = -1;
                switch (c.from) {
                case From::Reader: layer.failReadAt = c.at; break;
                case From::ReaderWhileWriting:
                    layer.failReadAt = c.at;
                    layer.stallWriteAt = kChunk;
                    break;
                case From::Writer: layer.failWriteAt = c.at; break;
                case From::Transform:
                    transform.failAt = static_cast<int>(c.at);
                    transform.failWith = c.result;
                    break;
                case From::Progress: cancelAt = static_cast<int>(c.at); break;
                case From::StopFlag:
                    transform.failAt = static_cast<int>(c.at);
                    transform.stopAt = &stop;
                    options.stop = &stop;
                    break;
                }
                const Outcome run = RunPipeline(layer, stream ? std::nullopt : std::optional(c.size), transform,
                                                options, cancelAt);
                EXPECT_EQ(run.result, c.result);
                if (c.size > kChunk) {
                    EXPECT_EQ(transform.lastCalls, 0);
                }
                EXPECT_TRUE(TargetIsTransformedPrefix(layer.target()));
                if (c.from == From::Reader || c.from == From::ReaderWhileWriting) {
                    EXPECT_EQ(run.inputError, EIO);
                    EXPECT_LE(transform.at, c.at);
                }
                if (c.from == From::Writer) {
                    EXPECT_LE(layer.target().size(), c.at);
                }
                if (c.from == From::Transform || c.from == From::Progress || c.from == From::StopFlag) {
                    // The chunk that failed, or the one after the cancel at most
                    // (a stop is looked at while waiting for the next).
                    EXPECT_LE(transform.calls, static_cast<int>(c.at) + 2);
                    EXPECT_LE(layer.target().size(), (c.at + 1) * kChunk);
                }
                // Four chunks in the ring, one being read: no more is taken.
                EXPECT_LE(layer.read(), std::min<std::uint64_t>(c.size, transform.at + 6 * kChunk));
                if (!threads) {
                    EXPECT_FALSE(layer.offThread());
                    EXPECT_LE(layer.read(), transform.at + 2 * kChunk) << "read ahead without threads";
                }
            }
        }
    }
}

// The wake signal's handler, installed without SA_RESTART for the test's
// length, so that a read or write blocked on a pipe returns.
class WakeSignal {
public:
    static constexpr int kSignal = SIGUSR2;
    WakeSignal()
    {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        sigaction(kSignal, &action, &old_);
    }
    ~WakeSignal() { sigaction(kSignal, &old_, nullptr); }

private:
    struct sigaction old_ {};
};

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fd, O_CLOEXEC), 0); }
    ~Pipe() { CloseWriteEnd(), CloseReadEnd(); }
    void CloseReadEnd() { Close(fd[0]); }
    void CloseWriteEnd() { Close(fd[1]); }

private:
    static void Close(int& f)
    {
        if (f >= 0) ::close(f);
        f = -1;
    }
};

// Bytes in a pipe that its reader has not taken yet.
int Unread(int fd)
{
    int n = -1;
    EXPECT_EQ(::ioctl(fd, FIONREAD, &n), 0);
    return n;
}

// A stop while the reader waits on a stalled pipe, or the writer on a full
// one, ends the run as cancelled instead of waiting for the pipe.
TEST(ChunkPipeline, AStopReachesAThreadBlockedOnAPipe)
{
    const WakeSignal wake;
    for (bool stallReader : {true, false}) {
        SCOPED_TRACE(stallReader ? "the reader waits on its pipe" : "the writer waits on its pipe");
        Pipe source, target;
        std::atomic<int> stop{0};
        std::promise<void> finished;
        std::atomic<bool> fed{false};
        // The reader's pipe gets a chunk and a little more, and then nothing
        // until the run is over; the writer's is never read.
        std::thread feeder;
        if (stallReader) {
            feeder = std::thread([&] {
                std::vector<std::uint8_t> bytes(kChunk + 100);
                for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = PatternByte(i);
                for (std::size_t done = 0; done < bytes.size();) {
                    const ssize_t n = ::write(source.fd[1], bytes.data() + done, bytes.size() - done);
                    if (n < 0) return;
                    done += static_cast<std::size_t>(n);
                }
                fed.store(true);
                finished.get_future().wait();
            });
        }
        InputFile in(FileLayer::System(), &stop);
        OutputFile out(FileLayer::System(), &stop);
        const FileRef from = stallReader ? FileRef::Descriptor(source.fd[0], "stalled pipe") : FileRef{"/dev/zero"};
        ASSERT_EQ(in.Open(from), TransformResult::Done);
        ASSERT_EQ(out.Open(stallReader ? FileRef{"/dev/null"} : FileRef::Descriptor(target.fd[1], "full pipe")),
                  TransformResult::Done);

        FileOptions options;
        options.stop = &stop;
        options.wakeSignal = WakeSignal::kSignal;
        // The stop comes once the thread is in its call: the reader has taken
        // what the pipe got after the first chunk, or the writer has filled
        // its pipe, while the ring is full.
        const int stopAt = stallReader ? 0 : 3;
        const int targetCapacity = ::fcntl(target.fd[1], F_GETPIPE_SZ);
        auto blocked = [&] {
            return stallReader ? fed.load() && Unread(source.fd[0]) == 0 : Unread(target.fd[0]) >= targetCapacity;
        };
        // A stop that never arrives fails the test instead of hanging it:
        // the stalled pipe is then freed, which ends the run.
        std::promise<void> ran;
        std::thread watchdog([&, done = ran.get_future()] {
            if (done.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return;
            ADD_FAILURE() << "the stop did not reach the thread blocked on its pipe";
            if (stallReader) return source.CloseWriteEnd();
            ::fcntl(target.fd[0], F_SETFL, O_NONBLOCK);
            std::vector<std::uint8_t> sink(1 << 16);
            while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
                while (::read(target.fd[0], sink.data(), sink.size()) > 0) {}
        });
        int calls = 0;
        const TransformResult result =
            ChunkPipeline(in, out, options).Run(std::nullopt, 0, [&](std::uint8_t* data, std::size_t size, bool) {
                if (calls++ == stopAt) {
                    while (!blocked()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    stop.store(1);
                }
                return ChunkOut{data, size};
            });
        ran.set_value();
        watchdog.join();
        finished.set_value();
        if (feeder.joinable()) feeder.join();
        EXPECT_EQ(result, TransformResult::Cancelled);
        EXPECT_EQ(calls, stopAt + 1);
    }
}

}  // namespace
}  // namespace zarvelo::detail
