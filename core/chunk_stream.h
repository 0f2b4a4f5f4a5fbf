#pragma once

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "core/file_io.h"
#include "core/secure_wipe.h"
#include "core/transform_options.h"
#include "core/types.h"

namespace zarvelo::detail {

// Source bytes per chunk. Progress and cancel are looked at once per chunk.
// A parallel decryption splits each chunk over the cores; with 4 MiB the
// parts are large enough that waking the threads costs nothing measurable
// (1 MiB chunks gave a sixth less on 15 cores), and the four chunks in flight
// keep the memory at some 16 MiB whatever the file's size.
inline constexpr std::size_t kChunk = 4 << 20;
// Writable room before and after each chunk, for bytes a transform carries
// over from the chunk before (a decryption's held-back blocks) and for the
// blocks it appends at the end (the padded block and the length block).
inline constexpr std::size_t kRoom = 64;

// A buffer on its own cache lines, so that threads do not share them.
class Buffer {
public:
    explicit Buffer(std::size_t size) : bytes_(new (std::align_val_t(64)) std::uint8_t[size]) {}
    std::uint8_t* get() const { return bytes_.get(); }

private:
    struct Free {
        void operator()(std::uint8_t* p) const { ::operator delete[](p, std::align_val_t(64)); }
    };
    std::unique_ptr<std::uint8_t[], Free> bytes_;
};

// What a transform makes of one chunk: the bytes to write, or a failure.
struct ChunkOut {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    TransformResult result = TransformResult::Done;
};

// Hands the system's error of the failed file call to a caller that asked
// for it, and returns `r`.
inline TransformResult Noted(TransformResult r, const TransformOptions& options, const InputFile& in,
                             const OutputFile& out)
{
    if (!options.error) return r;
    if (r == TransformResult::SourceNotOpened || r == TransformResult::SourceNotRead) *options.error = in.error();
    if (r == TransformResult::TargetNotOpened || r == TransformResult::TargetNotWritten) *options.error = out.error();
    return r;
}

inline bool Report(const TransformOptions& options, std::uint64_t done, std::uint64_t total)
{
    return !options.progress || options.progress(done, total);
}

// Streams the source through `transform` chunk by chunk and writes what it
// returns, to the end of the source. `limit` is the number of bytes a
// regular file held when opened: fewer means it was cut while we read. The
// size is no more than that: files in /proc report 0, and a file that grows
// is read as far as it goes. `alreadyRead` counts the bytes the caller took
// before, for the progress.
//
// transform(data, size, last) runs on the caller's thread, in order; data has
// kRoom writable bytes before it and after data + kChunk.
//
// Long inputs are read ahead and written behind on two threads of their own,
// so reading, transforming and writing overlap; a source that fits in one
// chunk takes the plain path and starts no thread.
template <class Transform>
TransformResult StreamChunks(InputFile& in, OutputFile& out, std::optional<std::uint64_t> limit,
                             std::uint64_t alreadyRead, const TransformOptions& options, Transform& transform)
{
    const std::uint64_t total = in.Size().value_or(0);
    const std::uint64_t least = limit.value_or(0);
    auto readFailure = [&in] { return in.stopped() ? TransformResult::Cancelled : TransformResult::SourceNotRead; };
    auto writeFailure = [&out] {
        return out.stopped() ? TransformResult::Cancelled : TransformResult::TargetNotWritten;
    };

    std::optional<Buffer> first;
    std::size_t firstSize = 0;
    if (limit && *limit < kChunk) {
        first.emplace(kRoom + kChunk + kRoom);
        std::uint8_t* data = first->get() + kRoom;
        const std::ptrdiff_t got = in.ReadUpTo(data, kChunk);
        if (got < 0) return readFailure();
        firstSize = static_cast<std::size_t>(got);
        if (firstSize < least) return TransformResult::SourceNotRead;
        if (firstSize < kChunk) {
            in.Close();
            const ChunkOut o = transform(data, firstSize, true);
            if (o.result != TransformResult::Done) return o.result;
            if (!out.Write(o.data, o.size)) return writeFailure();
            return Report(options, alreadyRead + firstSize, total) ? TransformResult::Done : TransformResult::Cancelled;
        }
        // Grown past a chunk since it was measured: on through the ring.
    }

    // A ring of slots: the reader fills them in turn, the caller transforms
    // them in turn, the writer writes and frees them in turn. (Not named
    // "slots": Qt's keyword macro would eat it in the dialog's tests.)
    enum class State { Free, Filled, Transformed };
    struct Slot {
        Buffer buffer{kRoom + kChunk + kRoom};
        State state = State::Free;
        std::size_t size = 0;
        bool last = false;
        ChunkOut out;
    };
    constexpr std::size_t kSlots = 4;
    std::array<Slot, kSlots> ring;
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    bool readerDone = false, writerDone = false;
    TransformResult failure = TransformResult::Done;

    auto failLocked = [&](TransformResult why) {
        if (!stop) failure = why;
        stop = true;
        // A thread blocked on a stalled pipe sees this once woken.
        in.Abort();
        out.Abort();
    };
    auto fail = [&](TransformResult why) {
        {
            std::lock_guard lock(mutex);
            failLocked(why);
        }
        changed.notify_all();
    };
    auto waitFor = [&](Slot& s, State wanted) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || s.state == wanted; });
        return !stop;
    };
    // The caller's wait also watches the stop flag: a signal cannot wake a
    // condition variable.
    auto waitWatching = [&](Slot& s, State wanted) {
        if (!options.stop) return waitFor(s, wanted);
        std::unique_lock lock(mutex);
        while (!changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return stop || s.state == wanted; })) {
            if (options.stop->load() != 0) failLocked(TransformResult::Cancelled);
        }
        return !stop;
    };
    auto set = [&](Slot& s, State state) {
        {
            std::lock_guard lock(mutex);
            s.state = state;
        }
        changed.notify_all();
    };
    auto finished = [&](bool& done) {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        changed.notify_all();
    };

    std::size_t startAt = 0;
    if (first) {
        std::memcpy(ring[0].buffer.get() + kRoom, first->get() + kRoom, firstSize);
        first.reset();
        ring[0].size = firstSize;
        ring[0].state = State::Filled;
        startAt = 1;
    }
    // Both threads start with a copy of this thread's registers.
    std::thread reader([&] {
        const ThreadKeyResidueWiper wiper;
        std::uint64_t read = firstSize;
        for (std::size_t i = startAt;; i = (i + 1) % kSlots) {
            Slot& s = ring[i];
            if (!waitFor(s, State::Free)) break;
            const std::ptrdiff_t got = in.ReadUpTo(s.buffer.get() + kRoom, kChunk);
            if (got < 0) {
                fail(readFailure());
                break;
            }
            s.size = static_cast<std::size_t>(got);
            read += s.size;
            s.last = s.size < kChunk;
            if (s.last && read < least) {
                fail(TransformResult::SourceNotRead);
                break;
            }
            set(s, State::Filled);
            if (s.last) break;
        }
        finished(readerDone);
    });
    std::thread writer([&] {
        const ThreadKeyResidueWiper wiper;
        for (std::size_t i = 0;; i = (i + 1) % kSlots) {
            Slot& s = ring[i];
            if (!waitFor(s, State::Transformed)) break;
            if (!out.Write(s.out.data, s.out.size)) {
                fail(writeFailure());
                break;
            }
            const bool last = s.last;
            set(s, State::Free);
            if (last) break;
        }
        finished(writerDone);
    });

    std::uint64_t done = alreadyRead;
    for (std::size_t i = 0;; i = (i + 1) % kSlots) {
        Slot& s = ring[i];
        if (!waitWatching(s, State::Filled)) break;
        s.out = transform(s.buffer.get() + kRoom, s.size, s.last);
        if (s.out.result != TransformResult::Done) {
            fail(s.out.result);
            break;
        }
        done += s.size;
        const bool last = s.last;
        set(s, State::Transformed);
        if (!Report(options, done, total)) {
            fail(TransformResult::Cancelled);
            break;
        }
        if (last) break;
    }
    {
        // A thread that waits on a pipe wakes only by a signal; it may come
        // just before the wait begins, so it is sent until the thread is out.
        std::unique_lock lock(mutex);
        while (!(readerDone && writerDone)) {
            if (options.wakeSignal == 0) {
                changed.wait(lock, [&] { return readerDone && writerDone; });
                break;
            }
            if (options.stop && options.stop->load() != 0) failLocked(TransformResult::Cancelled);
            if (stop) {
                if (!readerDone) ::pthread_kill(reader.native_handle(), options.wakeSignal);
                if (!writerDone) ::pthread_kill(writer.native_handle(), options.wakeSignal);
            }
            changed.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    reader.join();
    writer.join();
    in.Close();
    return failure;
}

}  // namespace zarvelo::detail
