#include "core/run.h"

#include <array>
#include <span>

#include "core/block_ciphers.h"
#include "core/block_file.h"
#include "core/fold_key.h"
#include "core/rc4_file.h"
#include "core/secure_wipe.h"
#include "core/text.h"
#include "core/texts.h"
#include "res/resource.h"

namespace zarvelo {

namespace {

RunOutcome Failure(std::string message, std::string caption)
{
    RunOutcome o;
    o.status = texts::kStatusFailure;
    o.message = std::move(message);
    o.caption = std::move(caption);
    o.showMessage = true;
    return o;
}

RunOutcome Refused(Refusal why, const char* message)
{
    RunOutcome o = Failure(message, texts::kCaptionError);
    o.refusal = why;
    return o;
}

std::span<const std::uint8_t> Bytes(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

template <std::size_t N>
struct FoldedKey {
    std::array<std::uint8_t, N> bytes;
    explicit FoldedKey(const std::string& keyText) { FoldKey(bytes, keyText); }
    ~FoldedKey() { SecureWipe(bytes.data(), N); }
};

template <class Cipher, class DecryptCipher = Cipher>
TransformResult RunBlockCipher(const RunRequest& r, const typename Cipher::KeyMaterial& key,
                               const TransformOptions& options)
{
    return r.direction == Direction::Encrypt ? EncryptBlockFile<Cipher>(r.source, r.target, key, options)
                                             : DecryptBlockFile<DecryptCipher>(r.source, r.target, key, options);
}

TransformResult Dispatch(const RunRequest& r, Algorithm algorithm, const TransformOptions& options)
{
    switch (algorithm) {
    case Algorithm::IDEA:
        return RunBlockCipher<IdeaCipher>(r, FoldedKey<16>(r.keyText).bytes, options);
    case Algorithm::Loki91:
        return RunBlockCipher<LokiCipher>(r, FoldedKey<8>(r.keyText).bytes, options);
    case Algorithm::GOST:
        return RunBlockCipher<GostCipher>(r, FoldedKey<32>(r.keyText).bytes, options);
    case Algorithm::Blowfish:
        return RunBlockCipher<BlowfishCipher<Direction::Encrypt>, BlowfishCipher<Direction::Decrypt>>(
            r, Bytes(r.keyText), options);
    case Algorithm::DES:
        return RunBlockCipher<DesCipher>(r, FoldedKey<8>(r.keyText).bytes, options);
    case Algorithm::RC4: {
        // Both directions are the same two calls.
        WipedKey<Rc4State> state;
        Rc4SetKey(state.key, Bytes(r.keyText));
        return Rc4CryptFile(state.key, r.source, r.target, options);
    }
    }
    return TransformResult::KeyRefused;
}

}  // namespace

std::optional<RunOutcome> RefuseRequest(const FileRef& source, const FileRef& target, std::string_view keyText)
{
    // Besides the original's comparison of the texts, two names of one file
    // (links, relative against absolute paths) are the same file too: writing
    // the target would destroy the source.
    if (PathTextsEqual(source.path, target.path) || SameFile(source, target))
        return Refused(Refusal::SameFile, texts::kSameFile);
    if (keyText.empty()) return Refused(Refusal::EmptyKey, texts::kEmptyKey);
    return std::nullopt;
}

RunOutcome KeyEncodingRefusal() { return Refused(Refusal::KeyNotWindows1252, texts::kKeyNotWindows1252); }

RunOutcome RunTransform(const RunRequest& request, const TransformOptions& options)
{
    const char* caption = request.direction == Direction::Encrypt ? texts::kCaptionEncrypt : texts::kCaptionDecrypt;
    if (!request.algorithm) {
        RunOutcome o = Failure("", caption);
        o.refusal = Refusal::NoAlgorithm;
        return o;
    }
    int error = 0;
    TransformOptions withError = options;
    withError.error = &error;
    const TransformResult result = Dispatch(request, *request.algorithm, withError);

    RunOutcome o;
    switch (result) {
    case TransformResult::Done:
        o.status = texts::kStatusSuccess;
        break;
    case TransformResult::Cancelled:
        o.status = texts::kStatusCancelled;
        break;
    case TransformResult::KeyRefused: o = Failure("", caption); break;
    case TransformResult::SourceNotOpened: o = Failure(texts::kSourceNotOpened, caption); break;
    case TransformResult::TargetNotOpened: o = Failure(texts::kTargetNotOpened, caption); break;
    case TransformResult::SourceNotRead: o = Failure(texts::kSourceNotRead, caption); break;
    case TransformResult::TargetNotWritten: o = Failure(texts::kTargetNotWritten, caption); break;
    case TransformResult::NotAContainer: o = Failure(texts::kNotAContainer, caption); break;
    }
    o.result = result;
    o.error = error;
    return o;
}

RunOutcome ExecuteRequest(const RunRequest& request, const TransformOptions& options)
{
    if (auto refused = RefuseRequest(request.source, request.target, request.keyText)) return *refused;
    return RunTransform(request, options);
}

void ExecuteRun(RunHost& host)
{
    auto show = [&host](const RunOutcome& o) {
        host.SetStatus(o.status);
        if (o.showMessage) host.ShowMessage(o.message, o.caption);
    };

    host.SetStatus(texts::kStatusWorking);
    RunRequest request;
    request.source = FileRef::Path(host.ReadText(RunHost::Field::Source));
    request.target = FileRef::Path(host.ReadText(RunHost::Field::Target));
    std::string keyUtf8 = host.ReadText(RunHost::Field::Key);

    if (auto refused = RefuseRequest(request.source, request.target, keyUtf8)) {
        SecureWipe(keyUtf8);
        show(*refused);
        return;
    }
    auto key = Utf8ToWindows1252(keyUtf8);
    SecureWipe(keyUtf8);
    if (!key) {
        show(KeyEncodingRefusal());
        return;
    }
    request.keyText = *key;  // a copy: moving a short string leaves its bytes behind
    SecureWipe(*key);

    host.BeginWait();
    request.direction = host.IsChecked(IDC_ENCRYPT) ? Direction::Encrypt : Direction::Decrypt;
    static constexpr std::pair<int, Algorithm> kOrder[] = {
        {IDC_IDEA, Algorithm::IDEA},         {IDC_LOKI91, Algorithm::Loki91}, {IDC_GOST, Algorithm::GOST},
        {IDC_BLOWFISH, Algorithm::Blowfish}, {IDC_DES, Algorithm::DES},       {IDC_RC4, Algorithm::RC4},
    };
    for (const auto& [button, algorithm] : kOrder) {
        if (host.IsChecked(button)) {
            request.algorithm = algorithm;
            break;
        }
    }
    TransformOptions options;
    options.progress = host.Progress();
    const RunOutcome outcome = RunTransform(request, options);
    SecureWipe(request.keyText);
    show(outcome);
    host.EndWait();
}

}  // namespace zarvelo
