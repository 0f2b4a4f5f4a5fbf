#pragma once

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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

inline bool Report(const TransformOptions& options, std::uint64_t done, std::uint64_t total)
{
    return !options.progress || options.progress(done, total);
}

// Streams the source through `transform` chunk by chunk and writes what it
// returns. `limit` is the number of bytes to read from a regular file (less
// means it was cut while we read); streams are read to their end.
// `alreadyRead` counts the bytes the caller took before, for the progress.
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

    if (limit && *limit <= kChunk) {
        Buffer buffer(kRoom + kChunk + kRoom);
        std::uint8_t* data = buffer.get() + kRoom;
        const auto want = static_cast<std::size_t>(*limit);
        const std::ptrdiff_t got = in.ReadUpTo(data, want);
        if (got < 0 || static_cast<std::size_t>(got) < want) return TransformResult::SourceNotRead;
        in.Close();
        const ChunkOut o = transform(data, want, true);
        if (o.result != TransformResult::Done) return o.result;
        if (!out.Write(o.data, o.size)) return TransformResult::TargetNotWritten;
        return Report(options, alreadyRead + want, total) ? TransformResult::Done : TransformResult::Cancelled;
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
    TransformResult failure = TransformResult::Done;

    auto waitFor = [&](Slot& s, State wanted) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || s.state == wanted; });
        return !stop;
    };
    auto set = [&](Slot& s, State state) {
        {
            std::lock_guard lock(mutex);
            s.state = state;
        }
        changed.notify_all();
    };
    auto fail = [&](TransformResult why) {
        {
            std::lock_guard lock(mutex);
            if (!stop) failure = why;
            stop = true;
        }
        changed.notify_all();
    };

    // Both threads start with a copy of this thread's registers.
    std::thread reader([&] {
        const ThreadKeyResidueWiper wiper;
        std::uint64_t remaining = limit.value_or(UINT64_MAX);
        for (std::size_t i = 0;; i = (i + 1) % kSlots) {
            Slot& s = ring[i];
            if (!waitFor(s, State::Free)) return;
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, remaining));
            const std::ptrdiff_t got = want ? in.ReadUpTo(s.buffer.get() + kRoom, want) : 0;
            if (got < 0 || (limit && static_cast<std::size_t>(got) < want)) return fail(TransformResult::SourceNotRead);
            s.size = static_cast<std::size_t>(got);
            remaining -= s.size;
            s.last = s.size < kChunk || remaining == 0;
            set(s, State::Filled);
            if (s.last) return;
        }
    });
    std::thread writer([&] {
        const ThreadKeyResidueWiper wiper;
        for (std::size_t i = 0;; i = (i + 1) % kSlots) {
            Slot& s = ring[i];
            if (!waitFor(s, State::Transformed)) return;
            if (!out.Write(s.out.data, s.out.size)) return fail(TransformResult::TargetNotWritten);
            const bool last = s.last;
            set(s, State::Free);
            if (last) return;
        }
    });

    std::uint64_t done = alreadyRead;
    for (std::size_t i = 0;; i = (i + 1) % kSlots) {
        Slot& s = ring[i];
        if (!waitFor(s, State::Filled)) break;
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
    reader.join();
    writer.join();
    in.Close();
    return failure;
}

}  // namespace zarvelo::detail
