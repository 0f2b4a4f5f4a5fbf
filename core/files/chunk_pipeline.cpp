#include "core/files/chunk_pipeline.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "core/files/file_pair.h"
#include "core/files/platform.h"
#include "core/key/secure_wipe.h"

namespace zarvelo::detail {

TransformResult ChunkPipeline::Run(std::optional<std::uint64_t> limit, std::uint64_t alreadyRead,
                                   const ChunkTransform& transform)
{
    total_ = in_.Size().value_or(0);
    least_ = limit.value_or(0);

    std::optional<Buffer> first;
    std::size_t firstSize = 0;
    if (!limit || *limit < kChunk) {
        // First into a buffer of about the size the source seems to have, so
        // that a short one is read with no more memory than it needs; on
        // into a whole chunk if it goes on.
        const std::size_t room = limit ? std::max<std::size_t>(*limit + 1, kStreamStart) : kStreamStart;
        first.emplace(kRoom + room + kRoom);
        std::ptrdiff_t got = in_.ReadUpTo(first->get() + kRoom, room);
        if (got < 0) return ReadFailure(in_);
        firstSize = static_cast<std::size_t>(got);
        if (firstSize == room && room < kChunk) {
            Buffer chunk(kRoom + kChunk + kRoom);
            std::memcpy(chunk.get() + kRoom, first->get() + kRoom, firstSize);
            first.emplace(std::move(chunk));
            got = in_.ReadUpTo(first->get() + kRoom + firstSize, kChunk - firstSize);
            if (got < 0) return ReadFailure(in_);
            firstSize += static_cast<std::size_t>(got);
        }
        if (firstSize < least_) return TransformResult::SourceNotRead;
        if (firstSize < kChunk) {
            in_.Close();
            const ChunkOut o = transform(first->get() + kRoom, firstSize, true);
            if (o.result != TransformResult::Done) return o.result;
            if (!out_.Write(o.data, o.size)) return WriteFailure(out_);
            return Report(alreadyRead + firstSize) ? TransformResult::Done : TransformResult::Cancelled;
        }
        // A stream or a file grown past a chunk since it was measured: on
        // through the ring, with this whole chunk as its first.
    }
    if (!options_.useThreads) return RunInTurn(std::move(first), firstSize, alreadyRead, transform);
    return RunOverlapped(std::move(first), firstSize, alreadyRead, transform);
}

TransformResult ChunkPipeline::RunInTurn(std::optional<Buffer> first, std::size_t firstSize, std::uint64_t done,
                                         const ChunkTransform& transform)
{
    // A first chunk read already is whole; it is transformed before the next
    // read, in its own buffer.
    Buffer buffer = first ? std::move(*first) : Buffer(kRoom + kChunk + kRoom);
    std::uint8_t* data = buffer.get() + kRoom;
    std::size_t size = firstSize;
    std::uint64_t read = firstSize;
    for (bool filled = first.has_value();; filled = false) {
        if (!filled) {
            const std::ptrdiff_t got = in_.ReadUpTo(data, kChunk);
            if (got < 0) return ReadFailure(in_);
            size = static_cast<std::size_t>(got);
            read += size;
        }
        const bool last = size < kChunk;
        if (last && read < least_) return TransformResult::SourceNotRead;
        const ChunkOut o = transform(data, size, last);
        if (o.result != TransformResult::Done) return o.result;
        if (!out_.Write(o.data, o.size)) return WriteFailure(out_);
        done += size;
        if (!Report(done)) return TransformResult::Cancelled;
        if (last) break;
    }
    in_.Close();
    return TransformResult::Done;
}

TransformResult ChunkPipeline::RunOverlapped(std::optional<Buffer> first, std::size_t firstSize,
                                             std::uint64_t alreadyRead, const ChunkTransform& transform)
{
    stop_ = readerDone_ = writerDone_ = false;
    failure_ = TransformResult::Done;
    ring_.clear();
    ring_.reserve(kSlots);
    std::size_t readFrom = 0;
    if (first) {
        // The chunk read so far becomes the first slot as it is, uncopied.
        ring_.emplace_back(std::move(*first));
        first.reset();
        ring_[0].size = firstSize;
        ring_[0].state = State::Filled;
        readFrom = 1;
    }
    while (ring_.size() < kSlots) ring_.emplace_back(Buffer(kRoom + kChunk + kRoom));

    // Both threads start with a copy of this thread's registers.
    std::thread reader([this, readFrom, firstSize] { ReadAhead(readFrom, firstSize); });
    std::thread writer([this] { WriteBehind(); });
    TransformInTurn(alreadyRead, transform);
    AwaitThreads(reader, writer);
    reader.join();
    writer.join();
    in_.Close();
    ring_.clear();
    return failure_;
}

void ChunkPipeline::ReadAhead(std::size_t from, std::uint64_t read)
{
    const ThreadKeyResidueWiper wiper;
    for (std::size_t i = from;; i = (i + 1) % kSlots) {
        Slot& s = ring_[i];
        if (!WaitFor(s, State::Free)) break;
        const std::ptrdiff_t got = in_.ReadUpTo(s.buffer.get() + kRoom, kChunk);
        if (got < 0) {
            Fail(ReadFailure(in_));
            break;
        }
        s.size = static_cast<std::size_t>(got);
        read += s.size;
        const bool last = s.size < kChunk;
        s.last = last;
        if (last && read < least_) {
            Fail(TransformResult::SourceNotRead);
            break;
        }
        Set(s, State::Filled);
        if (last) break;
    }
    Finish(readerDone_);
}

void ChunkPipeline::WriteBehind()
{
    const ThreadKeyResidueWiper wiper;
    for (std::size_t i = 0;; i = (i + 1) % kSlots) {
        Slot& s = ring_[i];
        if (!WaitFor(s, State::Transformed)) break;
        if (!out_.Write(s.out.data, s.out.size)) {
            Fail(WriteFailure(out_));
            break;
        }
        const bool last = s.last;
        Set(s, State::Free);
        if (last) break;
    }
    Finish(writerDone_);
}

void ChunkPipeline::TransformInTurn(std::uint64_t done, const ChunkTransform& transform)
{
    for (std::size_t i = 0;; i = (i + 1) % kSlots) {
        Slot& s = ring_[i];
        if (!WaitWatchingStop(s, State::Filled)) break;
        s.out = transform(s.buffer.get() + kRoom, s.size, s.last);
        if (s.out.result != TransformResult::Done) {
            Fail(s.out.result);
            break;
        }
        done += s.size;
        const bool last = s.last;
        Set(s, State::Transformed);
        if (!Report(done)) {
            Fail(TransformResult::Cancelled);
            break;
        }
        if (last) break;
    }
}

void ChunkPipeline::AwaitThreads(std::thread& reader, std::thread& writer)
{
    // A thread that waits on a pipe wakes only by a signal; it may come just
    // before the wait begins, so it is sent until the thread is out.
    std::unique_lock lock(mutex_);
    while (!(readerDone_ && writerDone_)) {
        if (options_.wakeSignal == 0) {
            changed_.wait(lock, [&] { return readerDone_ && writerDone_; });
            break;
        }
        if (options_.stop && options_.stop->load() != 0) FailLocked(TransformResult::Cancelled);
        if (stop_) {
            if (!readerDone_) WakeBlockedThread(reader, options_.wakeSignal);
            if (!writerDone_) WakeBlockedThread(writer, options_.wakeSignal);
        }
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
}

void ChunkPipeline::FailLocked(TransformResult why)
{
    if (!stop_) failure_ = why;
    stop_ = true;
    // A thread blocked on a stalled pipe sees this once woken.
    in_.Abort();
    out_.Abort();
    changed_.notify_all();
}

void ChunkPipeline::Fail(TransformResult why)
{
    std::lock_guard lock(mutex_);
    FailLocked(why);
}

bool ChunkPipeline::WaitFor(const Slot& slot, State wanted)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stop_ || slot.state == wanted; });
    return !stop_;
}

bool ChunkPipeline::WaitWatchingStop(const Slot& slot, State wanted)
{
    // A signal cannot wake a condition variable, so the stop flag is looked at
    // now and then.
    if (!options_.stop) return WaitFor(slot, wanted);
    std::unique_lock lock(mutex_);
    while (!changed_.wait_for(lock, std::chrono::milliseconds(50), [&] { return stop_ || slot.state == wanted; })) {
        if (options_.stop->load() != 0) FailLocked(TransformResult::Cancelled);
    }
    return !stop_;
}

void ChunkPipeline::Set(Slot& slot, State state)
{
    {
        std::lock_guard lock(mutex_);
        slot.state = state;
    }
    changed_.notify_all();
}

void ChunkPipeline::Finish(bool& done)
{
    {
        std::lock_guard lock(mutex_);
        done = true;
    }
    changed_.notify_all();
}

bool ChunkPipeline::Report(std::uint64_t done) const
{
    return !options_.progress || options_.progress(done, total_);
}

}  // namespace zarvelo::detail
