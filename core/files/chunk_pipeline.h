#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "core/files/file_options.h"
#include "core/files/input_file.h"
#include "core/files/output_file.h"
#include "core/files/transform_result.h"

namespace zarvelo::detail {

// Source bytes per chunk. Progress and cancel are looked at once per chunk.
// A parallel decryption splits each chunk over the cores; with 4 MiB the
// parts are large enough that waking the threads costs nothing measurable
// (1 MiB chunks gave a sixth less on 15 cores), and the four chunks in flight
// keep the memory at some 16 MiB whatever the file's size.
inline constexpr std::size_t kChunk = 4 << 20;
// A stream is read into a buffer of this size first, and a short file into
// one of its size: a source that ends within it takes no more memory.
inline constexpr std::size_t kStreamStart = 64 << 10;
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

// The work on one chunk: `data` holds `size` source bytes, with kRoom
// writable bytes before it and after data + size; `last` marks the chunk
// that ends the source (it may hold no bytes). The result may point into
// either room.
using ChunkTransform = std::function<ChunkOut(std::uint8_t* data, std::size_t size, bool last)>;

// Streams a source through a transform chunk by chunk and writes what it
// returns, to the end of the source.
//
// The transform runs on the thread that calls Run, once per chunk, in order.
// Long inputs are read ahead and written behind on two threads of their own,
// so reading, transforming and writing overlap, with at most four chunks in
// memory; a source that ends within its first chunk, a short file or a short
// stream, takes the plain path and starts no thread. Without threads
// (FileOptions::useThreads) every chunk is read, transformed and written
// in turn, in one buffer.
//
// The first failure ends the run and is its result: a read, a write, the
// transform's own result, a stop (FileOptions::stop, or the progress
// returning false). Threads that wait on a pipe at that moment are woken by
// FileOptions::wakeSignal.
class ChunkPipeline {
public:
    ChunkPipeline(InputFile& in, OutputFile& out, const FileOptions& options)
        : in_(in), out_(out), options_(options)
    {
    }
    ChunkPipeline(const ChunkPipeline&) = delete;
    ChunkPipeline& operator=(const ChunkPipeline&) = delete;

    // `limit` is the number of bytes a regular file held when opened: fewer
    // means it was cut while we read. The size is no more than that: files
    // in /proc report 0, and a file that grows is read as far as it goes.
    // `alreadyRead` counts the bytes the caller took before, for the
    // progress. The source is closed when Run returns; the target is left
    // to the caller to commit.
    TransformResult Run(std::optional<std::uint64_t> limit, std::uint64_t alreadyRead, const ChunkTransform& transform);

private:
    // A chunk's way through the ring: the reader fills it, the caller
    // transforms it, the writer writes and frees it.
    enum class State { Free, Filled, Transformed };
    // (Not named "slots": Qt's keyword macro would eat it in the dialog's tests.)
    struct Slot {
        explicit Slot(Buffer b) : buffer(std::move(b)) {}
        Buffer buffer;
        State state = State::Free;
        std::size_t size = 0;
        bool last = false;
        ChunkOut out;
    };
    static constexpr std::size_t kSlots = 4;

    TransformResult RunInTurn(std::optional<Buffer> first, std::size_t firstSize, std::uint64_t alreadyRead,
                              const ChunkTransform& transform);
    TransformResult RunOverlapped(std::optional<Buffer> first, std::size_t firstSize, std::uint64_t alreadyRead,
                                  const ChunkTransform& transform);
    void ReadAhead(std::size_t from, std::uint64_t read);
    void WriteBehind();
    void TransformInTurn(std::uint64_t done, const ChunkTransform& transform);
    void AwaitThreads(std::thread& reader, std::thread& writer);

    void Fail(TransformResult why);
    void FailLocked(TransformResult why);
    bool WaitFor(const Slot& slot, State wanted);
    bool WaitWatchingStop(const Slot& slot, State wanted);
    void Set(Slot& slot, State state);
    void Finish(bool& done);
    bool Report(std::uint64_t done) const;

    InputFile& in_;
    OutputFile& out_;
    const FileOptions& options_;
    std::uint64_t total_ = 0;  // for the progress; 0 when the size is unknown
    std::uint64_t least_ = 0;  // bytes the source must still hold

    std::vector<Slot> ring_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Under mutex_, with the slots' states.
    bool stop_ = false;
    bool readerDone_ = false;
    bool writerDone_ = false;
    TransformResult failure_ = TransformResult::Done;
};

}  // namespace zarvelo::detail
