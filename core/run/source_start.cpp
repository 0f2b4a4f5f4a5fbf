/*
 * Reads up to kIdentifyRead bytes from the start of a source and works out whether that is all of
 * it. A descriptor is checked with Stat and read through ReadFully, a path goes through InputFile,
 * and both ways fill the same SourceStart. After a failed read the buffer keeps its full size, so
 * bytes counts only when result is Done.
 */
#include "core/run/source_start.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/files/file_layer.h"
#include "core/files/input_file.h"
#include "core/run/algorithm_judge.h"

namespace zarvelo {

namespace {

// Reads up to `size` bytes of a descriptor, at `at` where given; fewer only
// at the end. False on an error, or on a stop that interrupted a wait.
bool ReadFully(FileLayer& files, int fd, std::vector<std::uint8_t>& bytes, std::optional<off_t> at,
               const std::atomic<int>* stop, SourceStart& s)
{
    std::size_t got = 0;
    // One read may give less than asked, as pipes do, so reading goes on until the buffer is full
    // or a read returns 0.
    while (got < bytes.size()) {
        const ssize_t n = at ? files.ReadAt(fd, bytes.data() + got, bytes.size() - got, *at + off_t(got))
                             : files.Read(fd, bytes.data() + got, bytes.size() - got);
        // An interruption without a stop is retried; with one it falls through and becomes
        // Cancelled with error 0.
        if (n < 0 && errno == EINTR && !(stop && stop->load() != 0)) continue;
        if (n < 0) {
            s.result = errno == EINTR ? TransformResult::Cancelled : TransformResult::SourceNotRead;
            s.error = errno == EINTR ? 0 : errno;
            return false;
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    bytes.resize(got);
    return true;
}

}  // namespace

SourceStart ReadSourceStart(FileLayer& files, const FileRef& source, const std::atomic<int>* stop)
{
    SourceStart s;
    s.bytes.resize(kIdentifyRead);
    if (source.IsDescriptor()) {
        struct stat st {};
        if (files.Stat(source.fd, st) != 0 || S_ISDIR(st.st_mode)) {
            s.result = TransformResult::SourceNotOpened;
            // For a directory Stat has succeeded and left no errno to report, hence EISDIR.
            s.error = S_ISDIR(st.st_mode) ? EISDIR : errno;
            return s;
        }
        std::optional<off_t> at;
        if (S_ISREG(st.st_mode)) {
            s.size = std::uint64_t(st.st_size);
            const off_t offset = files.Offset(source.fd);
            at = offset < 0 ? 0 : offset;
        }
        if (!ReadFully(files, source.fd, s.bytes, at, stop, s)) return s;
        s.fromStream = !at;
    } else {
        InputFile in(files, stop);
        s.result = in.Open(source);
        if (s.result != TransformResult::Done) {
            s.error = in.error();
            return s;
        }
        s.size = in.Size();
        const std::ptrdiff_t got = in.ReadUpTo(s.bytes.data(), s.bytes.size());
        if (got < 0) {
            s.result = in.stopped() ? TransformResult::Cancelled : TransformResult::SourceNotRead;
            s.error = in.error();
            return s;
        }
        s.bytes.resize(std::size_t(got));
    }
    // A short read proves that the end was reached. With a full buffer only a known size can tell:
    // a file of exactly kIdentifyRead bytes is whole, a pipe that gave as many is not, as its end
    // has not been seen.
    s.whole = s.bytes.size() < kIdentifyRead || (s.size && *s.size <= kIdentifyRead);
    if (s.whole && !s.size) s.size = s.bytes.size();
    return s;
}

}  // namespace zarvelo
