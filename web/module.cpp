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

#include "cli/exit_codes.h"
#include "core/files/served_file_layer.h"
#include "core/key/secure_wipe.h"
#include "core/run/messages.h"
#include "core/run/run.h"
#include "core/run/target_name.h"
#include "res/dialogs.h"

// Each returns the bytes done, or -1 when the script side failed; its reason
// stays on that side, which reports it.
EM_JS(int, zarvelo_js_read, (std::uint8_t * buffer, int size),
      { return Module.zarveloFiles.read(HEAPU8.subarray(buffer, buffer + size)); });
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

// zarvelo-cli's exit codes, so that the command for scripts means the same.
int ExitCodeFor(const RunOutcome& o)
{
    switch (o.refusal) {
    case Refusal::None: break;
    case Refusal::SameFile: return cli::kExitSameFile;
    case Refusal::TargetExists: return cli::kExitTargetExists;
    case Refusal::TerminalTarget: return cli::kExitUsage;
    case Refusal::NoKey:
    case Refusal::EmptyKey: return cli::kExitNoKey;
    case Refusal::KeyNotWindows1252: return cli::kExitKeyEncoding;
    case Refusal::NoAlgorithm: return cli::kExitFailure;
    case Refusal::NotIdentified: return cli::kExitNotRecognised;
    case Refusal::Ambiguous: return cli::kExitAmbiguous;
    }
    if (!o.result) return cli::kExitFailure;
    switch (*o.result) {
    case TransformResult::Done: return cli::kExitDone;
    case TransformResult::KeyRefused: return cli::kExitFailure;
    case TransformResult::SourceNotOpened: return cli::kExitSourceNotOpened;
    case TransformResult::TargetNotOpened: return cli::kExitTargetNotOpened;
    case TransformResult::SourceNotRead: return cli::kExitSourceNotRead;
    case TransformResult::TargetNotWritten: return cli::kExitTargetNotWritten;
    case TransformResult::NotAContainer: return cli::kExitNotAContainer;
    case TransformResult::Cancelled: return cli::kExitInterrupted;
    case TransformResult::TargetExists: return cli::kExitTargetExists;
    case TransformResult::TargetOnlyInPlace: return cli::kExitTargetNotOpened;
    }
    return cli::kExitFailure;
}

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
    RunOutcome outcome = ExecuteRun(request, options);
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
    out += ",\"exitCode\":" + std::to_string(web::ExitCodeFor(outcome)) + "}";
    return out.c_str();
}

// The name of the target for a source named `name`.
EMSCRIPTEN_KEEPALIVE const char* zarvelo_target_name(const char* name, int direction, int algorithm)
{
    web::Reply() = TargetFileName(name, direction == 0 ? Direction::Encrypt : Direction::Decrypt,
                                  kAllAlgorithms[static_cast<std::size_t>(algorithm)]);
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
    out += "],\"messages\":{";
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
    out += fields.substr(1) + "}}";
    return out.c_str();
}

}  // extern "C"
