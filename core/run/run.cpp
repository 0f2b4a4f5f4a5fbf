#include "core/run/run.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "core/container/block_file.h"
#include "core/container/keyed_algorithm.h"
#include "core/container/rc4_file.h"
#include "core/files/file_layer.h"
#include "core/files/held_back_reads.h"
#include "core/files/paths.h"
#include "core/files/same_file.h"
#include "core/run/algorithm_judge.h"
#include "core/run/messages.h"
#include "core/run/path_compare.h"
#include "core/run/source_start.h"

namespace zarvelo {

namespace {

const char* CaptionOf(Direction direction)
{
    return direction == Direction::Encrypt ? messages::kCaptionEncrypt : messages::kCaptionDecrypt;
}

RunOutcome CancelledOutcome()
{
    RunOutcome o;
    o.status = messages::kStatusCancelled;
    o.result = TransformResult::Cancelled;
    return o;
}

bool Stopped(const TransformOptions& options) { return options.stop && options.stop->load() != 0; }

// A transform's result in the user's words.
RunOutcome Report(const TransformOutcome& t, const char* caption)
{
    if (t.result == TransformResult::Cancelled) return CancelledOutcome();
    RunOutcome o;
    switch (t.result) {
    case TransformResult::Done: o.status = messages::kStatusSuccess; break;
    case TransformResult::KeyRefused: o = FailureOutcome("", caption); break;
    case TransformResult::SourceNotOpened: o = FailureOutcome(messages::kSourceNotOpened, caption); break;
    case TransformResult::TargetNotOpened: o = FailureOutcome(messages::kTargetNotOpened, caption); break;
    case TransformResult::SourceNotRead: o = FailureOutcome(messages::kSourceNotRead, caption); break;
    case TransformResult::TargetNotWritten: o = FailureOutcome(messages::kTargetNotWritten, caption); break;
    case TransformResult::NotAContainer: o = FailureOutcome(messages::kNotAContainer, caption); break;
    case TransformResult::TargetExists: o = FailureOutcome(messages::kTargetExists, caption); break;
    case TransformResult::TargetOnlyInPlace: o = FailureOutcome(messages::kTargetOnlyInPlace, caption); break;
    case TransformResult::Cancelled: break;
    }
    switch (t.result) {
    case TransformResult::SourceNotOpened:
    case TransformResult::SourceNotRead:
    case TransformResult::NotAContainer: o.failed = FailedFile::Source; break;
    case TransformResult::TargetNotOpened:
    case TransformResult::TargetNotWritten:
    case TransformResult::TargetExists:
    case TransformResult::TargetOnlyInPlace: o.failed = FailedFile::Target; break;
    default: break;
    }
    o.result = t.result;
    o.error = t.error;
    if (!t.keptResult.empty()) {
        o.keptResult = t.keptResult;
        o.note = messages::KeptResultNote(t.keptResult);
    }
    return o;
}

bool ExistingFile(FileLayer& files, const FileRef& target)
{
    struct stat st {};
    return !target.IsDescriptor() && !target.path.empty() && files.StatPath(target.path, st) == 0 &&
           S_ISREG(st.st_mode);
}

// The target as the transform is to write it. A terminal is refused unless
// the policy writes one: output of either direction is raw bytes, garbage
// at best and control sequences at worst. A device named by a path is
// opened here, once, to ask; it stays open for the transform.
class Target {
public:
    Target(FileLayer& files, const FileRef& target) : files_(files), ref_(target) {}
    ~Target()
    {
        if (opened_ >= 0) files_.Close(opened_);
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    std::optional<RunOutcome> RefuseTerminal(const std::atomic<int>* stop, const TargetPolicy& policy,
                                             const char* caption)
    {
        int fd = ref_.fd;
        if (!ref_.IsDescriptor()) {
            if (!policy.anyLink)
                if (const int why = RefusedLink(files_, ref_.path))
                    return Report({TransformResult::TargetNotOpened, why, {}}, caption);
            struct stat st {};
            if (files_.StatPath(ref_.path, st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
            while ((opened_ = files_.OpenForWriting(ref_.path)) < 0) {
                if (errno != EINTR) return Report({TransformResult::TargetNotOpened, errno, {}}, caption);
                if (stop && stop->load() != 0) return CancelledOutcome();
            }
            fd = opened_;
            ref_ = FileRef::Descriptor(opened_, ref_.path);
            // A device where a file was expected, written only when allowed.
            if (!policy.devices && !files_.IsTerminal(fd))
                return Report({TransformResult::TargetExists, EEXIST, {}}, caption);
        }
        if (files_.IsTerminal(fd)) {
            RunOutcome o = RefusalOutcome(Refusal::TerminalTarget, messages::kTargetIsTerminal);
            o.failed = FailedFile::Target;
            return o;
        }
        return std::nullopt;
    }

    const FileRef& ref() const { return ref_; }

private:
    FileLayer& files_;
    FileRef ref_;
    int opened_ = -1;
};

}  // namespace

TransformOutcome RunAlgorithm(Algorithm algorithm, Direction direction, std::string_view keyText,
                              const FileRef& source, const FileRef& target, const TransformOptions& options)
{
    return WithKeyedAlgorithm<TransformOutcome>(
        algorithm, keyText,
        [&](auto encrypt, auto decrypt, const auto& key) {
            return direction == Direction::Encrypt
                       ? EncryptBlockFile<typename decltype(encrypt)::type>(source, target, key, options)
                       : DecryptBlockFile<typename decltype(decrypt)::type>(source, target, key, options);
        },
        // Both directions are the same two calls.
        [&](Rc4State& state) { return Rc4CryptFile(state, source, target, options); });
}

RunOutcome ExecuteRun(const RunRequest& request, const TransformOptions& options, const RunEvents& events)
{
    FileLayer& files = options.files ? *options.files : FileLayer::System();
    const char* caption = CaptionOf(request.direction);

    // Besides the original's comparison of the texts, two names of one file
    // (links, relative against absolute paths) are the same file too: writing
    // the target would destroy the source.
    if (PathTextsEqual(request.source.path, request.target.path) || SameFile(files, request.source, request.target))
        return RefusalOutcome(Refusal::SameFile, messages::kSameFile);
    if (!request.policy.replace && ExistingFile(files, request.target)) {
        RunOutcome o = RefusalOutcome(Refusal::TargetExists, messages::kTargetExists);
        o.failed = FailedFile::Target;
        return o;
    }
    Target target(files, request.target);
    if (!request.policy.terminal) {
        if (auto refused = target.RefuseTerminal(options.stop, request.policy, caption)) return *refused;
    }

    if (!request.key) return RefusalOutcome(Refusal::NoKey, "");
    if (const auto& refused = request.key->Take()) return *refused;
    if (Stopped(options)) return CancelledOutcome();
    if (events.workBegins && !events.workBegins()) return CancelledOutcome();
    const std::string_view keyText = request.key->text();

    TransformOptions transform = options;
    transform.policy = request.policy;
    std::optional<Algorithm> algorithm = request.algorithm;
    std::optional<HeldBackReads> heldBack;
    if (!algorithm && request.judge) {
        SourceStart start = ReadSourceStart(files, request.source, options.stop);
        if (start.result != TransformResult::Done) return Report({start.result, start.error, {}}, caption);
        const Identification id = request.judge->Judge(start.bytes, start.size, start.whole, keyText);
        if (id.verdict != Verdict::Identified) {
            RunOutcome o = FailureOutcome(id.detail, caption);
            o.refusal = id.verdict == Verdict::Ambiguous ? Refusal::Ambiguous : Refusal::NotIdentified;
            o.failed = FailedFile::Source;
            return o;
        }
        algorithm = id.algorithm;
        if (events.identified) events.identified(id);
        // A stream's bytes read for the judge are gone from it: the
        // transform reads them from here first.
        if (start.fromStream) {
            heldBack.emplace(files, request.source.fd, std::move(start.bytes));
            transform.files = &*heldBack;
        }
    }
    if (!algorithm) {
        RunOutcome o = FailureOutcome("", caption);
        o.refusal = Refusal::NoAlgorithm;
        return o;
    }

    return Report(RunAlgorithm(*algorithm, request.direction, keyText, request.source, target.ref(), transform),
                  caption);
}

}  // namespace zarvelo
