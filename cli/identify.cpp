#include "cli/identify.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "cli/exit_codes.h"
#include "cli/reasons.h"
#include "cli/report.h"
#include "cli/stop_signal.h"
#include "core/messages.h"
#include "core/secure_wipe.h"
#include "core/worker_pool.h"

#ifdef ZARVELO_HAVE_IDENTIFY
#include "core/identify.h"
#endif

namespace zarvelo::cli {

const char* const kIdentifyUnavailable =
    "Dieses zarvelo-cli wurde ohne libmagic gebaut und kann Algorithmen nicht erkennen.";

ssize_t HeldBackReads::Read(int fd, void* buffer, std::size_t size)
{
    if (fd != fd_ || next_ >= held_.size()) return FileLayer::Read(fd, buffer, size);
    const std::size_t n = std::min(size, held_.size() - next_);
    std::memcpy(buffer, held_.data() + next_, n);
    next_ += n;
    return static_cast<ssize_t>(n);
}

std::string IdentifyLine(const std::string& name, const Identification& id) { return name + ": " + id.detail; }

int IdentifyExitCode(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Identified: return kExitDone;
    case Verdict::NotRecognised: return kExitNotRecognised;
    case Verdict::Ambiguous: return kExitAmbiguous;
    case Verdict::NotOpened: return kExitSourceNotOpened;
    case Verdict::NotRead: return kExitSourceNotRead;
    }
    return kExitFailure;
}

namespace {

Identification Failed(Verdict verdict, const char* text) { return {verdict, std::nullopt, text}; }


}  // namespace

#ifdef ZARVELO_HAVE_IDENTIFY

bool IdentifyAvailable() { return true; }

namespace {
// A file that could not be opened or read, with the system's reason.
Identification FailedFile(Verdict verdict, const char* text, int error)
{
    return {verdict, std::nullopt, std::string(text) + " (" + ReasonText(error) + ")"};
}


// Reads up to `size` bytes, fewer only at the end; -1 on an error.
std::ptrdiff_t ReadFully(int fd, std::uint8_t* buffer, std::size_t size, std::optional<off_t> at)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n =
            at ? ::pread(fd, buffer + got, size - got, *at + off_t(got)) : ::read(fd, buffer + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    return std::ptrdiff_t(got);
}

Identification Judge(const std::vector<std::uint8_t>& start, std::optional<std::uint64_t> size, bool whole,
                     std::string_view keyText, bool mime)
{
    // libmagic loads its database once per thread that judges.
    thread_local ContentJudge judge;
    if (!judge.Ready()) return Failed(Verdict::NotRecognised, "nicht erkannt (libmagic konnte nicht geladen werden)");
    const auto found = IdentifyAlgorithms(start, whole, PossibleAlgorithms(size), keyText, judge);
    auto kind = [mime](const Candidate& c) { return mime ? c.kind.mime : c.kind.description; };
    if (found.empty())
        return Failed(Verdict::NotRecognised,
                      "nicht erkannt (falscher Schlüssel oder Inhalt ohne erkennbares Format)");
    if (found.size() == 1)
        return {Verdict::Identified, found[0].algorithm,
                std::string(AlgorithmName(found[0].algorithm)) + " – " + kind(found[0])};
    std::string detail = "mehrdeutig:";
    for (std::size_t i = 0; i < found.size(); ++i)
        detail += std::string(i ? "; " : " ") + std::string(AlgorithmName(found[i].algorithm)) + " – " + kind(found[i]);
    return {Verdict::Ambiguous, std::nullopt, detail};
}

Identification IdentifyOpen(int fd, std::string_view keyText, bool mime, std::vector<std::uint8_t>* held)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return FailedFile(Verdict::NotOpened, messages::kSourceNotOpened, errno);
    if (S_ISDIR(st.st_mode)) return FailedFile(Verdict::NotOpened, messages::kSourceNotOpened, EISDIR);
    std::optional<std::uint64_t> size;
    std::optional<off_t> at;
    if (S_ISREG(st.st_mode)) {
        size = std::uint64_t(st.st_size);
        const off_t offset = ::lseek(fd, 0, SEEK_CUR);
        at = offset < 0 ? 0 : offset;
    }
    std::vector<std::uint8_t> start(kIdentifyRead);
    const std::ptrdiff_t got = ReadFully(fd, start.data(), start.size(), at);
    if (got < 0) return FailedFile(Verdict::NotRead, messages::kSourceNotRead, errno);
    start.resize(std::size_t(got));
    const bool whole = start.size() < kIdentifyRead || (size && *size <= kIdentifyRead);
    if (whole && !size) size = start.size();
    Identification id = Judge(start, size, whole, keyText, mime);
    if (held && !at) *held = std::move(start);
    return id;
}

}  // namespace

Identification IdentifyFile(const std::string& path, std::string_view keyText, bool mime)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return FailedFile(Verdict::NotOpened, messages::kSourceNotOpened, errno);
    Identification id = IdentifyOpen(fd, keyText, mime, nullptr);
    ::close(fd);
    return id;
}

Identification IdentifyStream(int fd, std::string_view keyText, std::vector<std::uint8_t>& held, bool mime)
{
    return IdentifyOpen(fd, keyText, mime, &held);
}

#else

bool IdentifyAvailable() { return false; }

Identification IdentifyFile(const std::string&, std::string_view, bool)
{
    return Failed(Verdict::NotRecognised, kIdentifyUnavailable);
}

Identification IdentifyStream(int, std::string_view, std::vector<std::uint8_t>&, bool)
{
    return Failed(Verdict::NotRecognised, kIdentifyUnavailable);
}

#endif

std::optional<Identification> ChooseAlgorithm(RunRequest& request, std::optional<HeldBackReads>& heldBack)
{
    Identification id;
    if (request.source.IsDescriptor()) {
        std::vector<std::uint8_t> held;
        id = IdentifyStream(request.source.fd, request.keyText, held, false);
        if (!held.empty()) heldBack.emplace(request.source.fd, std::move(held));
    } else {
        id = IdentifyFile(request.source.path, request.keyText, false);
    }
    if (id.verdict != Verdict::Identified) return id;
    request.algorithm = id.algorithm;
    return std::nullopt;
}

int RunIdentify(const std::vector<std::string>& files, std::string_view keyText, bool mime)
{
    // Each file is read only at its start, so a folder of thousands is
    // judged in parallel; the lines still come in the order given.
    std::vector<std::optional<Identification>> results(files.size());
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    unsigned finished = 0;
    auto work = [&] {
        const ThreadKeyResidueWiper wiper;
        for (std::size_t i; (i = next++) < files.size() && StopSignal() == 0;) {
            std::vector<std::uint8_t> held;
            Identification id = files[i] == "-" ? IdentifyStream(STDIN_FILENO, keyText, held, mime)
                                                : IdentifyFile(files[i], keyText, mime);
            std::lock_guard lock(mutex);
            results[i] = std::move(id);
            ready.notify_all();
        }
        std::lock_guard lock(mutex);
        ++finished;
        ready.notify_all();
    };
    const unsigned threads = std::min<std::size_t>(DefaultThreads(), files.size());
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);

    int code = kExitDone;
    // The gravest verdict decides: a file not read, then one not recognised, then an ambiguous one.
    auto rank = [](int c) {
        if (c == kExitSourceNotOpened || c == kExitSourceNotRead) return 3;
        return c == kExitNotRecognised ? 2 : c == kExitAmbiguous ? 1 : 0;
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return results[i].has_value() || finished == threads; });
        if (!results[i]) break;  // stopped by a signal
        const Identification id = *results[i];
        lock.unlock();
        PrintOutput(IdentifyLine(files[i], id) + "\n");
        const int c = IdentifyExitCode(id.verdict);
        if (rank(c) > rank(code)) code = c;
    }
    for (auto& t : workers) t.join();
    return code;
}

}  // namespace zarvelo::cli
