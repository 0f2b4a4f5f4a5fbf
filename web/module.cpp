// The one entry into the core that the page's worker and the command for
// scripts call: a whole run over a source and a target that the script side
// serves (a browser's File and a download, or node's files), reported as
// JSON. The script side answers the layer's reads and writes through the
// functions that `Module.zarveloFiles` holds.

#include <emscripten.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/files/served_file_layer.h"
#include "core/key/secure_wipe.h"
#include "core/run/exit_codes.h"
#include "core/run/messages.h"
#include "core/run/reasons.h"
#include "core/run/run.h"
#include "core/run/source_start.h"
#include "core/run/target_name.h"
#include "res/dialogs.h"

#ifdef ZARVELO_WEB_IDENTIFY
#include "core/identify/identify.h"
#endif

// Each returns the bytes done, or -1 when the script side failed; its reason
// stays on that side, which reports it.
EM_JS(int, zarvelo_js_read, (std::uint8_t * buffer, int size),
      { return Module.zarveloFiles.read(HEAPU8.subarray(buffer, buffer + size)); });
EM_JS(int, zarvelo_js_read_at, (std::uint8_t * buffer, int size, double offset),
      { return Module.zarveloFiles.readAt(HEAPU8.subarray(buffer, buffer + size), offset); });
EM_JS(int, zarvelo_js_write, (const std::uint8_t* buffer, int size),
      { return Module.zarveloFiles.write(HEAPU8.subarray(buffer, buffer + size)); });
EM_JS(int, zarvelo_js_finish, (), { return Module.zarveloFiles.finish(); });
EM_JS(int, zarvelo_js_progress, (double done, double total), { return Module.zarveloFiles.progress(done, total); });

namespace zarvelo::web {
namespace {

// Chunks come to at most a few MiB, well within an int.
class ScriptFileLayer final : public ServedFileLayer {
public:
    using ServedFileLayer::ServedFileLayer;
    // The target could not be opened by the script side: its first write
    // fails, and the run is reported as the target's open.
    bool targetRefused = false;

    // The judge reads a source's start where it is, leaving the transform's
    // reads to begin at its first byte.
    ssize_t ReadAt(int fd, void* buffer, std::size_t size, off_t offset) override
    {
        if (fd != kSourceFd) return NoFileLayer::ReadAt(fd, buffer, size, offset);
        return Result(zarvelo_js_read_at(static_cast<std::uint8_t*>(buffer), static_cast<int>(size),
                                         static_cast<double>(offset)));
    }

protected:
    ssize_t ReadSource(void* buffer, std::size_t size) override
    {
        return Result(zarvelo_js_read(static_cast<std::uint8_t*>(buffer), static_cast<int>(size)));
    }
    ssize_t WriteTarget(const void* buffer, std::size_t size) override
    {
        if (targetRefused) return Result(-1);
        return Result(zarvelo_js_write(static_cast<const std::uint8_t*>(buffer), static_cast<int>(size)));
    }
    int SyncTarget() override { return targetRefused ? -1 : static_cast<int>(Result(zarvelo_js_finish())); }

private:
    static ssize_t Result(int n)
    {
        if (n < 0) errno = EIO;
        return n;
    }
};

// The error number of the name that node gives a failed open ("ENOENT"),
// in this C library's numbering, which is not Linux's.
int ErrorNumber(std::string_view name)
{
    static constexpr std::pair<std::string_view, int> kErrors[] = {
        {"ENOENT", ENOENT}, {"EACCES", EACCES}, {"EPERM", EPERM}, {"EISDIR", EISDIR},
        {"ENOTDIR", ENOTDIR}, {"ELOOP", ELOOP}, {"ENAMETOOLONG", ENAMETOOLONG}, {"EMFILE", EMFILE},
    };
    for (const auto& [n, e] : kErrors)
        if (n == name) return e;
    return EIO;
}

// The seventh choice beside the algorithms: the one the judge finds.
constexpr int kIdentifyChoice = static_cast<int>(kAllAlgorithms.size());

#ifdef ZARVELO_WEB_IDENTIFY
// libmagic's compiled database, which the script side puts here before the
// first judgement (the page has no file system), and the one judge over it:
// the module runs one call at a time, on one thread.
struct PageJudges {
    std::vector<std::uint8_t> database;
    std::optional<ContentJudge> judge;

    ContentJudge& Judge()
    {
        if (!judge) judge.emplace(database);
        return *judge;
    }
};

PageJudges& Judges()
{
    static PageJudges judges;
    return judges;
}

class PageAlgorithmJudge final : public AlgorithmJudge {
public:
    Identification Judge(std::span<const std::uint8_t> start, std::optional<std::uint64_t> size, bool whole,
                         std::string_view keyText) const override
    {
        return JudgeAlgorithm(Judges().Judge(), start, size, whole, keyText, false);
    }
};
#endif

void AppendJson(std::string& out, std::string_view text)
{
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

void AppendField(std::string& out, std::string_view name, std::string_view text)
{
    if (out.size() > 1) out += ',';
    AppendJson(out, name);
    out += ':';
    AppendJson(out, text);
}

std::string& Reply()
{
    static std::string reply;
    return reply;
}

}  // namespace
}  // namespace zarvelo::web

using namespace zarvelo;

extern "C" {

#ifdef ZARVELO_WEB_IDENTIFY
// libmagic would open a pipe only to run a decompressor, which the judge
// never asks of it (and a page cannot start); the C library's pipe needs a
// file system that the module is built without.
int pipe(int[2])
{
    errno = ENOSYS;
    return -1;
}
#endif

// One run. `direction` 0 encrypts, 1 decrypts; `algorithm` indexes
// kAllAlgorithms. `keyUtf8` (wiped here) is the key as typed. The source is
// a regular file of `sourceSize` bytes, or a stream when that is negative;
// `sourceRefused` and `targetRefused` say that the script side could not
// open them (their system error numbers stay there). Returns the outcome as
// JSON, valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* zarvelo_run(int direction, int algorithm, char* keyUtf8, const char* sourceLabel,
                                             const char* targetLabel, double sourceSize, int sourceRefused,
                                             int targetRefused)
{
    RunRequest request;
    request.direction = direction == 0 ? Direction::Encrypt : Direction::Decrypt;
    if (algorithm >= 0 && algorithm < static_cast<int>(kAllAlgorithms.size()))
        request.algorithm = kAllAlgorithms[static_cast<std::size_t>(algorithm)];
#ifdef ZARVELO_WEB_IDENTIFY
    // Only a decryption asks the judge: an encryption has no content to tell by.
    static const web::PageAlgorithmJudge judge;
    if (algorithm == web::kIdentifyChoice && request.direction == Direction::Decrypt) request.judge = &judge;
#endif
    request.source = ServedFileLayer::Source(sourceLabel);
    request.target = ServedFileLayer::Target(targetLabel);

    web::ScriptFileLayer files(sourceSize < 0 ? std::nullopt
                                              : std::optional<std::uint64_t>(static_cast<std::uint64_t>(sourceSize)));
    if (sourceRefused) files.RefuseSource(ENOENT);
    files.targetRefused = targetRefused != 0;

    // The run takes the key when its refusals that need none are behind.
    RunKey key(TypedKey(keyUtf8));
    SecureWipe(keyUtf8, std::strlen(keyUtf8));
    request.key = &key;
    TransformOptions options;
    options.files = &files;
    options.useThreads = false;
    options.progress = [](std::uint64_t done, std::uint64_t total) {
        return zarvelo_js_progress(static_cast<double>(done), static_cast<double>(total)) != 0;
    };
    std::string identified;
    int identifiedAlgorithm = -1;
    RunEvents events;
    events.identified = [&](const Identification& id) {
        identified = id.detail;
        for (std::size_t i = 0; i < kAllAlgorithms.size(); ++i)
            if (kAllAlgorithms[i] == id.algorithm) identifiedAlgorithm = static_cast<int>(i);
    };
    RunOutcome outcome = ExecuteRun(request, options, events);
    // Opening is the script side's; the core saw it as the first write.
    if (files.targetRefused && outcome.result == TransformResult::TargetNotWritten) {
        outcome = FailureOutcome(messages::kTargetNotOpened, outcome.caption);
        outcome.result = TransformResult::TargetNotOpened;
    }

    std::string& out = web::Reply();
    out = "{";
    web::AppendField(out, "status", outcome.status);
    web::AppendField(out, "message", outcome.message);
    web::AppendField(out, "caption", outcome.caption);
    out += ",\"showMessage\":";
    out += outcome.showMessage ? "true" : "false";
    out += ",\"succeeded\":";
    out += outcome.Succeeded() ? "true" : "false";
    out += ",\"cancelled\":";
    out += outcome.result == TransformResult::Cancelled ? "true" : "false";
    web::AppendField(out, "identified", identified);
    out += ",\"identifiedAlgorithm\":" + std::to_string(identifiedAlgorithm);
    out += ",\"exitCode\":" + std::to_string(ExitCodeFor(outcome)) + "}";
    return out.c_str();
}

// Room for libmagic's compiled database of `size` bytes, which the script
// side fills before the first judgement; null where the module has no judge.
EMSCRIPTEN_KEEPALIVE std::uint8_t* zarvelo_magic_database(int size)
{
#ifdef ZARVELO_WEB_IDENTIFY
    web::PageJudges& judges = web::Judges();
    judges.judge.reset();
    judges.database.assign(static_cast<std::size_t>(size), 0);
    return judges.database.data();
#else
    (void)size;
    return nullptr;
#endif
}

// zarvelo-cli's identify for one source: `{"line": DETAIL, "exitCode": N}`,
// the detail of the line it prints for the file (`mime`: the content's MIME
// type), or the key's refusal as `message`. `sourceError` names why the
// script side could not open the source ("ENOENT"), or is empty; the rest as
// zarvelo_run's.
EMSCRIPTEN_KEEPALIVE const char* zarvelo_identify(char* keyUtf8, const char* sourceLabel, double sourceSize,
                                                  const char* sourceError, int mime)
{
    RunKey key(TypedKey(keyUtf8));
    SecureWipe(keyUtf8, std::strlen(keyUtf8));
    std::string& out = web::Reply();
    out = "{";
    if (const auto& refused = key.Take()) {
        web::AppendField(out, "message", refused->message);
        out += ",\"exitCode\":" + std::to_string(ExitCodeFor(*refused)) + "}";
        return out.c_str();
    }
    web::ScriptFileLayer files(sourceSize < 0 ? std::nullopt
                                              : std::optional<std::uint64_t>(static_cast<std::uint64_t>(sourceSize)));
    if (*sourceError) files.RefuseSource(web::ErrorNumber(sourceError));
    const SourceStart start = ReadSourceStart(files, ServedFileLayer::Source(sourceLabel), nullptr);
    Identification id;
    if (start.result == TransformResult::Done) {
#ifdef ZARVELO_WEB_IDENTIFY
        id = JudgeAlgorithm(web::Judges().Judge(), start.bytes, start.size, start.whole, key.text(), mime != 0);
#else
        (void)mime;
        id = {Verdict::NotRecognised, std::nullopt, "Diese Seite wurde ohne libmagic gebaut und kann Algorithmen "
                                                    "nicht erkennen."};
#endif
    } else {
        const bool opened = start.result != TransformResult::SourceNotOpened;
        id = {opened ? Verdict::NotRead : Verdict::NotOpened, std::nullopt,
              std::string(opened ? messages::kSourceNotRead : messages::kSourceNotOpened) + " (" +
                  ReasonText(start.error) + ")"};
    }
    web::AppendField(out, "line", id.detail);
    out += ",\"exitCode\":" + std::to_string(ExitCodeFor(id.verdict)) + "}";
    return out.c_str();
}

// The name of the target for a source named `name`.
// The name of the target for a source named `name`. Before the judge has
// found the algorithm (`algorithm` is the seventh choice), the first
// algorithm's ending that the name has is taken off.
EMSCRIPTEN_KEEPALIVE const char* zarvelo_target_name(const char* name, int direction, int algorithm)
{
    const Direction d = direction == 0 ? Direction::Encrypt : Direction::Decrypt;
    if (algorithm < 0 || algorithm >= web::kIdentifyChoice) {
        web::Reply() = name;
        for (Algorithm a : kAllAlgorithms) {
            if (d == Direction::Decrypt && TargetFileName(name, d, a) != name) {
                web::Reply() = TargetFileName(name, d, a);
                break;
            }
        }
        return web::Reply().c_str();
    }
    web::Reply() = TargetFileName(name, d, kAllAlgorithms[static_cast<std::size_t>(algorithm)]);
    return web::Reply().c_str();
}

// The dialog's texts and the run's, as the dialog shows them: the main
// dialog's controls by identifier name (with '&' before the mnemonic), its
// labels in template order, the algorithms in the core's order, the messages.
EMSCRIPTEN_KEEPALIVE const char* zarvelo_texts()
{
    std::string& out = web::Reply();
    out = "{";
    web::AppendField(out, "title", kMainDialogTemplate.caption);
    web::AppendField(out, "version", ZARVELO_VERSION);
    out += ",\"controls\":{";
    std::string labels = "[";
    for (const DialogControl& c : kMainDialogTemplate.controls) {
        if (!c.name.empty()) {
            if (out.back() != '{') out += ',';
            web::AppendJson(out, c.name);
            out += ':';
            web::AppendJson(out, c.text);
        } else {
            if (labels.size() > 1) labels += ',';
            web::AppendJson(labels, c.text);
        }
    }
    out += "},\"statics\":" + labels + "]";
    out += ",\"algorithms\":[";
    for (Algorithm a : kAllAlgorithms) {
        if (out.back() != '[') out += ',';
        web::AppendJson(out, AlgorithmName(a));
    }
    std::string fields = "{";
    web::AppendField(fields, "working", messages::kStatusWorking);
    web::AppendField(fields, "success", messages::kStatusSuccess);
    web::AppendField(fields, "failure", messages::kStatusFailure);
    web::AppendField(fields, "cancelled", messages::kStatusCancelled);
    web::AppendField(fields, "emptyKey", messages::kEmptyKey);
    web::AppendField(fields, "targetNotWritten", messages::kTargetNotWritten);
    web::AppendField(fields, "captionError", messages::kCaptionError);
    web::AppendField(fields, "captionEncrypt", messages::kCaptionEncrypt);
    web::AppendField(fields, "captionDecrypt", messages::kCaptionDecrypt);
#ifdef ZARVELO_WEB_IDENTIFY
    out += "],\"identify\":true";
#else
    out += "],\"identify\":false";
#endif
    out += ",\"messages\":{";
    out += fields.substr(1) + "}}";
    return out.c_str();
}

}  // extern "C"
