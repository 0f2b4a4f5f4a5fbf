#include "core/identify/identify.h"

#include <magic.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/container/block_file.h"
#include "core/container/keyed_algorithm.h"

namespace zarvelo {

namespace {

using Bytes = std::vector<std::uint8_t>;

// libmagic's answer for content it knows nothing about.
constexpr std::string_view kUnknownType = "application/octet-stream";

// Decompressing what it finds would cost time for nothing we report.
constexpr int kMagicFlags = MAGIC_NO_CHECK_COMPRESS | MAGIC_ERROR;

struct Magic {
    magic_t cookie = nullptr;
    Magic(int flags, std::span<const std::uint8_t> database) : cookie(::magic_open(kMagicFlags | flags))
    {
        if (cookie && Load(database) != 0) {
            ::magic_close(cookie);
            cookie = nullptr;
        }
    }
    int Load(std::span<const std::uint8_t> database)
    {
        if (database.empty()) return ::magic_load(cookie, nullptr);
        // libmagic reads a little-endian database in place on a
        // little-endian machine, as WebAssembly is; it writes nothing there.
        void* buffers[] = {const_cast<std::uint8_t*>(database.data())};
        std::size_t sizes[] = {database.size()};
        return ::magic_load_buffers(cookie, buffers, sizes, 1);
    }
    ~Magic()
    {
        if (cookie) ::magic_close(cookie);
    }
    std::string Of(std::span<const std::uint8_t> bytes) const
    {
        const char* answer = cookie ? ::magic_buffer(cookie, bytes.data(), bytes.size()) : nullptr;
        return answer ? answer : "";
    }
};

bool IsControl(std::uint8_t c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F; }

// The length of the UTF-8 sequence at `p`, 0 when it is not valid there,
// -1 when it is cut by the end of the bytes.
int Utf8Sequence(const std::uint8_t* p, std::size_t left)
{
    const std::uint8_t c = p[0];
    int n;
    std::uint32_t min;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) n = 2, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, min = 0x10000;
    else return 0;
    std::uint32_t cp = c & (0x7F >> n);
    for (int i = 1; i < n; ++i) {
        if (std::size_t(i) >= left) return -1;
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

bool IsUtf8(std::span<const std::uint8_t> b, bool cut)
{
    for (std::size_t i = 0; i < b.size();) {
        const int n = Utf8Sequence(b.data() + i, b.size() - i);
        if (n < 0) return cut;
        if (n == 0) return false;
        i += std::size_t(n);
    }
    return true;
}

// The positions among the first 16 bytes whose exact value the type depends
// on, counted up to `enough`: a weak signature of one or two bytes matches
// random bytes far too often (about one block of 64 KiB in sixty gets some
// type). A position counts only when every change of a single bit loses the
// type: a byte tested against a range (a MIDI SysEx's "below 0x80") or found
// by a search (its closing 0xF7 anywhere) lets some changes through, and such
// signatures matched about one random block in ten thousand.
int SignatureBytes(const Magic& types, std::span<const std::uint8_t> bytes, const std::string& type, int enough)
{
    Bytes copy(bytes.begin(), bytes.end());
    int found = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(16, copy.size()) && found < enough; ++i) {
        bool exact = true;
        for (int bit = 0; bit < 8 && exact; ++bit) {
            copy[i] ^= std::uint8_t(1u << bit);
            exact = types.Of(copy) != type;
            copy[i] ^= std::uint8_t(1u << bit);
        }
        if (exact) ++found;
    }
    return found;
}

// Output that an inflate must give to count, where the stream does not end
// before. Random bytes behind a zlib header inflated without an error to 256
// bytes in 1.5 of 1,000 trials and to 512 in 1.5 of 10,000 (a block of
// fixed codes breaks within a few hundred symbols); beyond 1,024 only a
// stored block of random bytes passes, whose length and its complement
// agree in some 4 of 10^6.
constexpr std::size_t kInflatedProof = 4096;

enum class Wrapper { Gzip, Zlib };

// Whether `bytes` start a stream of that wrapper that inflates: to its end,
// where zlib checks the trailer's CRC-32 or Adler-32, or to kInflatedProof
// bytes of output without an error (a prefix, or a stream that is longer).
// The header alone is no proof: zlib's two bytes matched a wrong key's
// output once in some 2,000 files, and gzip's are too few for libmagic's
// type to count.
bool Inflates(std::span<const std::uint8_t> bytes, Wrapper wrapper)
{
    z_stream z {};
    // 15 + 16: a gzip header and trailer around the deflate stream.
    if (::inflateInit2(&z, wrapper == Wrapper::Gzip ? 15 + 16 : 15) != Z_OK) return false;
    std::array<std::uint8_t, kInflatedProof> out;
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(bytes.size(), UINT32_MAX));
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = ::inflate(&z, Z_NO_FLUSH);
    const bool full = z.avail_out == 0;
    ::inflateEnd(&z);
    return result == Z_STREAM_END || (result == Z_OK && full);
}

struct Plaintext {
    Bytes bytes;
    bool cut = false;
};

// The container's plaintext from its start, by the container's own CBC code.
// None when the start cannot be a container under this cipher: too short,
// or, when the whole container is there, a length block with bit 3 set,
// which no writer of the format sets.
template <class C>
std::optional<Plaintext> DecryptStart(std::span<const std::uint8_t> start, bool whole,
                                      const typename C::KeyMaterial& key)
{
    if constexpr (RefusingBlockCipher<C>) {
        if (C::RefusesKey(key)) return std::nullopt;
    }
    if (start.size() < 24) return std::nullopt;
    const SecretBox<C> box;
    C& cipher = *box;
    cipher.SetKey(key, Direction::Decrypt);
    Block64 chain = LoadBlock(start.data());
    Plaintext p;
    const std::size_t blocks = whole ? start.size() / 8 - 1 : std::min((start.size() - 8) / 8, kIdentifyPlaintext / 8);
    p.bytes.assign(start.begin() + 8, start.begin() + 8 + 8 * blocks);
    detail::CbcDecrypt(cipher, chain, p.bytes.data(), blocks);
    if (whole) {
        const std::uint32_t lengthWord = LoadLe32(p.bytes.data() + 8 * (blocks - 1) + 4);
        if (lengthWord & 8) return std::nullopt;
        p.bytes.resize(8 * (blocks - 2) + (lengthWord & 7));
    }
    p.cut = !whole;
    return p;
}

std::optional<Plaintext> DecryptStart(Algorithm algorithm, std::span<const std::uint8_t> start, bool whole,
                                      std::string_view keyText)
{
    if (keyText.empty()) return std::nullopt;
    return WithKeyedAlgorithm<std::optional<Plaintext>>(
        algorithm, keyText,
        [&](auto, auto decrypt, const auto& key) {
            return DecryptStart<typename decltype(decrypt)::type>(start, whole, key);
        },
        [&](Rc4State& state) {
            Plaintext p;
            p.bytes.resize(std::min(start.size(), kIdentifyPlaintext));
            Rc4Crypt(state, start.data(), p.bytes.data(), p.bytes.size());
            p.cut = !whole || start.size() > p.bytes.size();
            return std::optional(std::move(p));
        });
}

}  // namespace

struct ContentJudge::Handles {
    explicit Handles(std::span<const std::uint8_t> database)
        : types(MAGIC_MIME_TYPE, database), descriptions(MAGIC_NONE, database), mimes(MAGIC_MIME, database)
    {
    }
    Magic types;
    Magic descriptions;
    Magic mimes;
};

ContentJudge::ContentJudge(std::span<const std::uint8_t> database) : handles_(std::make_unique<Handles>(database)) {}
ContentJudge::~ContentJudge() = default;

bool ContentJudge::Ready() const
{
    return handles_->types.cookie && handles_->descriptions.cookie && handles_->mimes.cookie;
}

std::optional<ContentKind> ContentJudge::Judge(std::span<const std::uint8_t> bytes, bool cut)
{
    if (bytes.size() < kMinJudgedBytes || !Ready()) return std::nullopt;
    const Handles& h = *handles_;
    const std::string type = h.types.Of(bytes);
    auto described = [&] { return ContentKind{h.descriptions.Of(bytes), h.mimes.Of(bytes)}; };

    // gzip and zlib count when their stream inflates: gzip's two exact bytes
    // are no proof, and zlib's header is a weak one. Text that starts like
    // a zlib header ("x^") is judged as text below.
    const std::optional<Wrapper> wrapper = type == "application/gzip" || type == "application/x-gzip"
                                               ? std::optional(Wrapper::Gzip)
                                           : type == "application/zlib" ? std::optional(Wrapper::Zlib)
                                                                        : std::nullopt;
    if (wrapper && Inflates(bytes, *wrapper)) return described();
    // A type of its own counts when the content has structure, or when the
    // type rests on a signature of three bytes or more (compressed formats
    // look random past their header).
    if (!wrapper && !type.empty() && type != kUnknownType && type != "text/plain") {
        if (!LooksRandom(bytes) || SignatureBytes(h.types, bytes, type, 3) >= 3) return described();
    }
    // Text in UTF-16 or UTF-32, as Windows editors save "Unicode", is no
    // text to our test for its zero bytes; libmagic knows it by its order.
    if (type == "text/plain" && h.mimes.Of(bytes).find("charset=utf-") != std::string::npos &&
        h.mimes.Of(bytes).find("charset=utf-8") == std::string::npos && !LooksRandom(bytes))
        return described();
    if (!LooksLikeText(bytes, cut)) return std::nullopt;
    if (type.starts_with("text/")) return described();
    // Windows-1252 text that libmagic takes for binary, for its C1 range.
    return IsUtf8(bytes, cut) ? ContentKind{"Text (UTF-8)", "text/plain; charset=utf-8"}
                              : ContentKind{"Text (Windows-1252)", "text/plain; charset=windows-1252"};
}

bool LooksLikeText(std::span<const std::uint8_t> bytes, bool cut)
{
    if (bytes.size() < kMinJudgedBytes) return false;
    std::size_t controls = 0, ascii = 0;
    for (const std::uint8_t c : bytes) {
        if (c == 0) return false;
        if (IsControl(c)) ++controls;
        else if (c < 0x80) ++ascii;
    }
    // A form feed or an escape sequence here and there, not more.
    if (controls > bytes.size() / 100) return false;
    if (IsUtf8(bytes, cut)) return true;
    // Windows-1252: none of its five unassigned bytes, and mostly ASCII, as
    // Western European text is even when dense with accents; random bytes
    // have some 38% printable ASCII. A short content must be more so: one
    // random block of 16 bytes in a thousand has three quarters.
    for (const std::uint8_t c : bytes) {
        if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return false;
    }
    const std::size_t eighths = bytes.size() < 256 ? 7 : 6;
    return 8 * ascii >= eighths * bytes.size();
}

bool LooksRandom(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return false;
    std::array<std::uint64_t, 256> counts{};
    for (const std::uint8_t c : bytes) ++counts[c];
    // Pearson's chi-square against uniform bytes: 255 degrees of freedom,
    // a mean of 255 and a spread of about 22.6 for any length. Random bytes
    // exceed eight spreads above the mean about once in 10^11.
    const double expected = double(bytes.size()) / 256;
    double chi2 = 0;
    for (const std::uint64_t n : counts) chi2 += (double(n) - expected) * (double(n) - expected) / expected;
    return chi2 < 255 + 8 * std::sqrt(510.0);
}

std::vector<Algorithm> PossibleAlgorithms(std::optional<std::uint64_t> size)
{
    if (size && *size < 24) return {Algorithm::RC4};
    return {kAllAlgorithms.begin(), kAllAlgorithms.end()};
}

std::vector<Candidate> IdentifyAlgorithms(std::span<const std::uint8_t> start, bool whole,
                                          const std::vector<Algorithm>& possible, std::string_view keyText,
                                          ContentJudge& judge)
{
    std::vector<Candidate> found;
    for (const Algorithm algorithm : possible) {
        const auto plain = DecryptStart(algorithm, start, whole, keyText);
        if (!plain) continue;
        if (auto kind = judge.Judge(plain->bytes, plain->cut)) found.push_back({algorithm, std::move(*kind)});
    }
    return found;
}

Identification JudgeAlgorithm(ContentJudge& judge, std::span<const std::uint8_t> start,
                              std::optional<std::uint64_t> size, bool whole, std::string_view keyText, bool mime)
{
    if (!judge.Ready())
        return {Verdict::NotRecognised, std::nullopt, "nicht erkannt (libmagic konnte nicht geladen werden)"};
    const auto found = IdentifyAlgorithms(start, whole, PossibleAlgorithms(size), keyText, judge);
    auto named = [mime](const Candidate& c) {
        return std::string(AlgorithmName(c.algorithm)) + " – " + (mime ? c.kind.mime : c.kind.description);
    };
    if (found.empty())
        return {Verdict::NotRecognised, std::nullopt,
                "nicht erkannt (falscher Schlüssel oder Inhalt ohne erkennbares Format)"};
    if (found.size() == 1) return {Verdict::Identified, found[0].algorithm, named(found[0])};
    std::string detail = "mehrdeutig:";
    for (std::size_t i = 0; i < found.size(); ++i) detail += (i ? "; " : " ") + named(found[i]);
    return {Verdict::Ambiguous, std::nullopt, detail};
}

}  // namespace zarvelo
