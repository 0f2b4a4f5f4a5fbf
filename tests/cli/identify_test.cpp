// zarvelo-cli identify and decrypt -a auto, on containers of real file types
// made by our own encrypt.

#include <gtest/gtest.h>
#include <magic.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <random>
#include <span>
#include <sstream>

#include "ciphers/rc4/rc4.h"
#include "ciphers/rc4/rc4.h"
#include "core/container/block_ciphers.h"
#include "core/container/block_file.h"
#include "core/identify/identify.h"
#include "core/key/fold_key.h"
#include "core/key/windows1252.h"
#include "tests/cli/cli_runner.h"
#include "tests/test_support.h"

namespace zarvelo::test {

namespace {

const std::map<std::string, std::string> kKey = {{"ZARVELO_KEY", "geheim"}};
const std::map<std::string, std::string> kWrongKey = {{"ZARVELO_KEY", "geheimer"}};
constexpr const char* kNotRecognised = "nicht erkannt (falscher Schlüssel oder Inhalt ohne erkennbares Format)";

struct Algo {
    const char* option;
    const char* shown;
};
constexpr std::array<Algo, 6> kAlgorithms = {{
    {"blowfish", "Blowfish"}, {"des", "DES"}, {"gost", "GOST"}, {"idea", "IDEA"}, {"loki91", "Loki91"}, {"rc4", "RC4"},
}};

Bytes RandomBytes(std::size_t n, std::uint32_t seed)
{
    std::mt19937 r(seed);
    Bytes b(n);
    for (auto& x : b) x = std::uint8_t(r());
    return b;
}

void Append(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

void AppendLe(Bytes& b, std::uint32_t v, int n)
{
    for (int i = 0; i < n; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

void AppendBe32(Bytes& b, std::uint32_t v)
{
    for (int i = 3; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// A PNG whose image data is random and longer than what identify reads:
// past its header it looks as random as a wrong key's output.
Bytes Png()
{
    Bytes b;
    Append(b, "\x89PNG\r\n\x1a\n");
    AppendBe32(b, 13);
    Append(b, "IHDR");
    AppendBe32(b, 300);
    AppendBe32(b, 200);
    b.insert(b.end(), {8, 2, 0, 0, 0});
    AppendBe32(b, 0);
    const Bytes data = RandomBytes(70000, 7);
    AppendBe32(b, std::uint32_t(data.size()));
    Append(b, "IDAT");
    b.insert(b.end(), data.begin(), data.end());
    AppendBe32(b, 0);
    AppendBe32(b, 0);
    Append(b, "IEND");
    AppendBe32(b, 0xAE426082);
    return b;
}

// A ZIP archive with one stored member of random bytes.
Bytes Zip()
{
    const Bytes member = RandomBytes(300, 8);
    Bytes b;
    Append(b, "PK\x03\x04");
    AppendLe(b, 20, 2);  // version needed
    AppendLe(b, 0, 2);   // flags
    AppendLe(b, 0, 2);   // stored
    AppendLe(b, 0x5A21, 4);  // time and date
    AppendLe(b, 0x12345678, 4);
    AppendLe(b, std::uint32_t(member.size()), 4);
    AppendLe(b, std::uint32_t(member.size()), 4);
    AppendLe(b, 8, 2);
    AppendLe(b, 0, 2);
    Append(b, "data.bin");
    b.insert(b.end(), member.begin(), member.end());
    return b;
}

std::string GermanText()
{
    std::string s;
    for (int i = 0; i < 40; ++i) s += "Grüße aus Köln: „Übermorgen“ kostet die Fähre 12 € pro Person.\n";
    return s;
}

Bytes Windows1252(const std::string& utf8)
{
    const auto converted = Utf8ToWindows1252(utf8);
    return Bytes(converted->begin(), converted->end());
}

// As Windows editors save "Unicode": little-endian with a byte-order mark.
Bytes Utf16(const std::string& utf8)
{
    Bytes b = {0xFF, 0xFE};
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = std::uint8_t(utf8[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;  // the text has nothing beyond the BMP
        std::uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : c & 0x0F;
        for (int k = 1; k < n; ++k) cp = cp << 6 | (std::uint8_t(utf8[i + k]) & 0x3F);
        AppendLe(b, cp, 2);
        i += std::size_t(n);
    }
    return b;
}

// Text from a small vocabulary: it compresses about threefold, to bytes that
// look random past their header, as real compressed files do.
std::string Words(std::size_t bytes, std::uint32_t seed)
{
    static const char* const kWords[] = {"Rechnung", "Vertrag", "Miete", "Konto", "Betrag", "Datum", "und",
                                         "der", "die", "das", "für", "über", "Köln", "Straße", "Nummer"};
    std::mt19937 r(seed);
    std::string s;
    while (s.size() < bytes) {
        s += kWords[r() % std::size(kWords)];
        s += r() % 9 ? " " : std::to_string(r() % 100000) + ".\n";
    }
    return s;
}

// `data` deflated at `level`, in gzip's wrapper or zlib's, as gzip -n and
// zlib's compress write them.
Bytes Deflated(std::string_view data, int level, bool gzip)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, gzip ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&z, uLong(data.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A tar archive as tar writes it: for each member a 512-byte ustar header
// and the data padded to 512 bytes, then two zero blocks.
std::string Tar(const std::vector<std::pair<std::string, Bytes>>& members)
{
    std::string tar;
    for (const auto& [name, data] : members) {
        std::string header(512, '\0');
        auto put = [&](std::size_t at, const std::string& field) { header.replace(at, field.size(), field); };
        char size[13];
        std::snprintf(size, sizeof size, "%011o", unsigned(data.size()));
        put(0, name);
        put(100, "0000644");
        put(108, "0001750");
        put(116, "0001750");
        put(124, size);
        put(136, "14723057221");
        put(148, "        ");
        put(156, "0");
        put(257, std::string("ustar\0" "00", 8));
        unsigned sum = 0;
        for (const char c : header) sum += std::uint8_t(c);
        char checksum[8];
        std::snprintf(checksum, sizeof checksum, "%06o", sum);
        put(148, std::string(checksum, 7));
        tar += header;
        tar.append(data.begin(), data.end());
        tar.resize((tar.size() + 511) / 512 * 512, '\0');
    }
    tar.append(1024, '\0');
    return tar;
}

struct Kind {
    const char* name;
    Bytes content;
    const char* described;  // a part of libmagic's description; none: not recognisable
};

std::vector<Kind> Kinds()
{
    Bytes pdf;
    Append(pdf, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    const std::string text = GermanText();
    return {
        {"bericht.pdf", pdf, "PDF document, version 1.4"},
        {"bild.png", Png(), "PNG image data, 300 x 200"},
        {"archiv.zip", Zip(), "Zip archive data"},
        {"utf8.txt", Bytes(text.begin(), text.end()), "UTF-8 text"},
        {"cp1252.txt", Windows1252(text), "text"},
        {"utf16.txt", Utf16(text), "UTF-16, little-endian text"},
        {"zufall.bin", RandomBytes(100000, 9), nullptr},
        // gzip was never recognised past its two exact bytes, so an encrypted
        // .tar.gz could not be decrypted with -a auto.
        {"text1.gz", Deflated(Words(200000, 1), 1, true), "gzip compressed data, max speed"},
        {"text6.gz", Deflated(Words(200000, 2), 6, true), "gzip compressed data"},
        {"text9.gz", Deflated(Words(200000, 3), 9, true), "gzip compressed data, max compression"},
        {"akten.tar.gz",
         Deflated(Tar({{"akten/bericht.pdf", RandomBytes(30000, 4)}, {"akten/notiz.txt", Bytes(text.begin(), text.end())}}),
                  6, true),
         "gzip compressed data"},
        // Short: the whole container is read, and the stream ends in it.
        {"changelog.gz", Deflated("zarvelo (1.0) unstable; urgency=medium\n\n  * Erste Ausgabe.\n\n -- Zarvelo "
                                  "<zarvelo@example.org>  Tue, 22 Dec 2026 10:00:00 +0100\n", 9, true),
         "gzip compressed data, max compression"},
        {"daten.zlib", Deflated(Words(100000, 5), 6, false), "zlib compressed data"},
    };
}

CliResult Cli(std::vector<std::string> args, const std::map<std::string, std::string>& env = kKey,
              std::string input = {})
{
    CliCall call;
    call.args = std::move(args);
    call.env = env;
    call.input = std::move(input);
    return RunCli(call);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(CliIdentify, RealFileTypesForEveryAlgorithmRightAndWrongKey)
{
    TempDir dir;
    const auto kinds = Kinds();
    std::vector<std::string> files;
    std::vector<std::string> expected;
    for (const Kind& kind : kinds) WriteFile(dir / kind.name, kind.content);
    for (const Algo& a : kAlgorithms) {
        for (const Kind& kind : kinds) {
            const std::string file = dir / (std::string(kind.name) + "." + a.option);
            ASSERT_EQ(Cli({"encrypt", "-a", a.option, dir / kind.name, file}).code, 0);
            files.push_back(file);
            expected.push_back(kind.described ? file + ": " + a.shown + " – " : file + ": " + kNotRecognised);
        }
    }

    std::vector<std::string> args = {"identify"};
    args.insert(args.end(), files.begin(), files.end());
    CliResult r = Cli(args);
    EXPECT_EQ(r.code, 12) << r.err;  // the random files
    auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), files.size()) << r.out;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Kind& kind = kinds[i % kinds.size()];
        EXPECT_TRUE(lines[i].starts_with(expected[i])) << lines[i];
        if (kind.described) {
            EXPECT_NE(lines[i].find(kind.described), std::string::npos) << lines[i];
        }
    }

    r = Cli(args, kWrongKey);
    EXPECT_EQ(r.code, 12);
    lines = Lines(r.out);
    ASSERT_EQ(lines.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(lines[i], files[i] + ": " + kNotRecognised);

    // Only recognisable files: success, and --mime gives the types.
    r = Cli({"identify", "--mime", files[0], files[1], files[3]});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, files[0] + ": Blowfish – application/pdf; charset=iso-8859-1\n" + files[1] +
                         ": Blowfish – image/png; charset=binary\n" + files[3] +
                         ": Blowfish – text/plain; charset=utf-8\n");
}

TEST(CliIdentify, DecryptAutoFromAFileAndFromAPipe)
{
    TempDir dir;
    for (const Kind& kind : Kinds()) {
        for (const char* algorithm : {"gost", "rc4"}) {
            SCOPED_TRACE(std::string(kind.name) + " " + algorithm);
            const std::string encrypted = dir / (std::string(kind.name) + "." + algorithm);
            WriteFile(dir / kind.name, kind.content);
            ASSERT_EQ(Cli({"encrypt", "-a", algorithm, dir / kind.name, encrypted}).code, 0);
            const std::string target = dir / "ziel";
            CliResult fromFile = Cli({"decrypt", "-a", "auto", encrypted, target});
            // From a pipe, with more than the held-back 64 KiB for the PNG and the random bytes.
            CliResult fromPipe = Cli({"decrypt", "-a", "AUTO", "-", "-"}, kKey, Text(ReadFile(encrypted)));
            if (kind.described) {
                EXPECT_EQ(fromFile.code, 0) << fromFile.err;
                EXPECT_EQ(ReadFile(target), kind.content);
                EXPECT_EQ(fromPipe.code, 0) << fromPipe.err;
                EXPECT_EQ(fromPipe.out, Text(kind.content));
            } else {
                EXPECT_EQ(fromFile.code, 12);
                EXPECT_NE(fromFile.err.find(encrypted + ": " + kNotRecognised), std::string::npos) << fromFile.err;
                EXPECT_FALSE(Exists(target));
                EXPECT_EQ(fromPipe.code, 12);
                EXPECT_EQ(fromPipe.out, "");
            }
            ::unlink(target.c_str());
        }
    }
    // auto is for decrypting only.
    EXPECT_EQ(Cli({"encrypt", "-a", "auto", dir / "bericht.pdf", dir / "x"}).code, 2);
}

TEST(CliIdentify, SizeRulesShortContentsAndAmbiguity)
{
    TempDir dir;
    // 20 bytes: no container, so only RC4 is tried.
    WriteFile(dir / "kurz", "Zwanzig Bytes Text!\n");
    ASSERT_EQ(Cli({"encrypt", "-a", "rc4", dir / "kurz", dir / "kurz.rc4"}).code, 0);
    // Ten bytes of text are too few to tell from random bytes.
    WriteFile(dir / "zehn", "Zehn Byte\n");
    ASSERT_EQ(Cli({"encrypt", "-a", "idea", dir / "zehn", dir / "zehn.idea"}).code, 0);

    // A file that RC4 and IDEA both decrypt to text: RC4's plaintext is
    // chosen as text, and the choice repeated until IDEA's is text too.
    Rc4State rc4{};
    const std::string key = "geheim";
    const std::span keyBytes(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
    Rc4SetKey(rc4, keyBytes);
    Bytes stream(40, 0);
    Rc4Crypt(rc4, stream.data(), stream.data(), stream.size());
    IdeaCipher idea;
    std::array<std::uint8_t, 16> folded;
    FoldKey(folded, key);
    idea.SetKey(folded, Direction::Decrypt);
    std::mt19937 random(1);
    Bytes both;
    for (int attempt = 0; attempt < 20000000 && both.empty(); ++attempt) {
        Bytes file(40);
        for (std::size_t i = 0; i < file.size(); ++i) file[i] = std::uint8_t(0x20 + random() % 95) ^ stream[i];
        Bytes plain(file.begin() + 8, file.end());
        Block64 chain = LoadBlock(file.data());
        detail::CbcDecrypt(idea, chain, plain.data(), 4);
        const std::uint32_t length = LoadLe32(plain.data() + 28);
        plain.resize(16 + (length & 7));
        if (!(length & 8) && LooksLikeText(plain, false)) both = file;
    }
    ASSERT_FALSE(both.empty());
    WriteFile(dir / "beide", both);

    const CliResult r = Cli({"identify", dir / "kurz.rc4", dir / "zehn.idea", dir / "beide"});
    EXPECT_EQ(r.code, 12);  // not recognised outranks ambiguous
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], dir / "kurz.rc4" + ": RC4 – ASCII text");
    EXPECT_EQ(lines[1], dir / "zehn.idea" + ": " + kNotRecognised);
    EXPECT_TRUE(lines[2].starts_with(dir / "beide" + ": mehrdeutig: IDEA – ")) << lines[2];
    EXPECT_NE(lines[2].find("; RC4 – ASCII text"), std::string::npos) << lines[2];

    EXPECT_EQ(Cli({"identify", dir / "beide"}).code, 13);
    const CliResult piped = Cli({"identify", "-"}, kKey, Text(ReadFile(dir / "kurz.rc4")));
    EXPECT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(piped.out, "-: RC4 – ASCII text\n");
    const CliResult refused = Cli({"decrypt", "-a", "auto", dir / "beide", dir / "ziel"});
    EXPECT_EQ(refused.code, 13);
    EXPECT_NE(refused.err.find("mehrdeutig"), std::string::npos) << refused.err;
    EXPECT_FALSE(Exists(dir / "ziel"));
}

// A wrong key's bytes taken for zlib data: `decrypt -a auto` wrote garbage
// and ended with 0.
TEST(CliIdentify, AWrongKeyIsNotTakenForZlibData)
{
    TempDir dir;
    const Bytes fp17 = {0x83, 0x1c, 0xe1, 0xd5, 0xca, 0x62, 0x88, 0xc8, 0x37,
                        0x73, 0x9b, 0x61, 0xd2, 0xbe, 0x94, 0x15, 0x78};
    WriteFile(dir / "fp17", fp17);
    const std::map<std::string, std::string> key = {{"ZARVELO_KEY", "wka"}};
    CliResult r = Cli({"identify", dir / "fp17"}, key);
    EXPECT_EQ(r.code, 12) << r.out;
    EXPECT_EQ(r.out, dir / "fp17" + ": " + kNotRecognised + "\n");
    r = Cli({"decrypt", "-a", "auto", dir / "fp17", dir / "aus"}, key);
    EXPECT_EQ(r.code, 12) << r.err;
    EXPECT_FALSE(Exists(dir / "aus"));
}

// gzip and zlib count only as streams that inflate: a header on random
// bytes is none, nor a whole stream whose trailer's check fails; a prefix of
// a real stream is one, and text that starts like a zlib header is text.
TEST(ContentJudge, CompressedDataCountsOnlyWhenItInflates)
{
    ContentJudge judge;
    ASSERT_TRUE(judge.Ready());
    const std::vector<Bytes> headers = {
        {0x78, 0x01}, {0x78, 0x5e}, {0x78, 0x9c}, {0x78, 0xda}, {0x48, 0x89},
        {0x1f, 0x8b, 0x08, 0x00, 0, 0, 0, 0, 0x00, 0x03}, {0x1f, 0x8b, 0x08, 0x08, 0, 0, 0, 0, 0x02, 0x03, 'a', 0},
    };
    std::uint32_t seed = 100;
    for (const Bytes& header : headers) {
        for (const std::size_t size : {std::size_t(17), std::size_t(40), std::size_t(300), std::size_t(4096), kIdentifyPlaintext}) {
            for (int i = 0; i < 40; ++i) {
                Bytes b = RandomBytes(size, ++seed);
                std::copy(header.begin(), header.end(), b.begin());
                for (const bool cut : {false, true}) {
                    const auto kind = judge.Judge(b, cut);
                    EXPECT_FALSE(kind) << size << " bytes after " << int(header[0]) << " " << int(header[1]) << ": "
                                       << kind->description;
                }
            }
        }
    }

    // A stream that ends early counts by its trailer's check.
    Bytes gz = Deflated(Words(500, 9), 9, true);
    EXPECT_TRUE(judge.Judge(gz, false));
    gz[gz.size() - 6] ^= 1;  // the CRC-32 before the length
    EXPECT_FALSE(judge.Judge(gz, false)) << "a short stream whose check fails";
    Bytes z = Deflated(Words(500, 9), 9, false);
    EXPECT_TRUE(judge.Judge(z, false));
    z.back() ^= 1;  // the Adler-32
    EXPECT_FALSE(judge.Judge(z, false)) << "a short stream whose check fails";
    const Bytes zlib = Deflated(Words(300000, 10), 9, false);
    const Bytes prefix(zlib.begin(), zlib.begin() + std::ptrdiff_t(kIdentifyPlaintext));
    const auto kind = judge.Judge(prefix, true);
    ASSERT_TRUE(kind) << "the start of a long stream";
    EXPECT_EQ(kind->mime, "application/zlib; charset=binary");
    const std::string zlibLikeText = "x^" + GermanText();
    const auto asText = judge.Judge(Bytes(zlibLikeText.begin(), zlibLikeText.end()), false);
    ASSERT_TRUE(asText);
    EXPECT_NE(asText->description.find("text"), std::string::npos) << asText->description;
}

// What a wrong key gives is random bytes; libmagic finds some type in one
// of some sixty such blocks of 64 KiB, by a signature of one or two bytes.
TEST(ContentJudge, RandomBytesAreNotRecognised)
{
    ContentJudge judge;
    ASSERT_TRUE(judge.Ready());
    std::mt19937 r(5);
    for (const std::size_t size : {std::size_t(16), std::size_t(100), std::size_t(4096), kIdentifyPlaintext}) {
        for (int i = 0; i < 150; ++i) {
            Bytes b(size);
            for (auto& x : b) x = std::uint8_t(r());
            const auto kind = judge.Judge(b, true);
            EXPECT_FALSE(kind) << size << " bytes: " << kind->description;
        }
    }
}

// A weak signature inside random bytes: a MIDI SysEx message is 0xF0, a
// maker below 0x80 and a closing 0xF7 somewhere. Every flip of one of those
// three bytes loses the type, but most changes of the maker and of the
// position of the 0xF7 keep it, so it is no signature of three exact bytes.
TEST(ContentJudge, RangeAndSearchSignaturesInRandomBytesAreNotRecognised)
{
    Bytes b = RandomBytes(kIdentifyPlaintext, 11);
    for (std::size_t i = 1; i < 64; ++i)
        if (b[i] == 0xF7) b[i] = 0x12;
    b[0] = 0xF0;
    b[1] = 0x43;
    b[9] = 0xF7;
    magic_t cookie = magic_open(MAGIC_MIME_TYPE);
    ASSERT_NE(cookie, nullptr);
    ASSERT_EQ(magic_load(cookie, nullptr), 0);
    const char* type = magic_buffer(cookie, b.data(), b.size());
    const std::string seen = type ? type : "";
    magic_close(cookie);
    ASSERT_EQ(seen, "audio/x-syx") << "the fixture no longer shows the weak signature";

    ContentJudge judge;
    const auto kind = judge.Judge(b, true);
    EXPECT_FALSE(kind) << kind->description;
}

}  // namespace zarvelo::test

namespace zarvelo::test {

// A name that would forge a line of identify's list and set the terminal's
// title reaches no output raw: not identify's lines, not a batch's failure,
// not a single run's message.
TEST(CliNames, ControlCharactersInNamesArePrintedQuoted)
{
    TempDir dir;
    const std::string evil = "y\nrechnung.pdf.idea: IDEA – PDF document\n\x1b]0;pwned\a";
    const std::string shown = "/y'$'\\n''rechnung.pdf.idea: IDEA – PDF document'$'\\n\\033'']0;pwned'$'\\a'";
    WriteFile(dir / evil, std::string("kein Container"));
    const std::string missing = dir / (evil + ".fehlt");
    const struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"identify", {"identify", dir / evil}},
        {"batch", {"decrypt", "-q", "-a", "idea", "-t", dir / "aus", dir / evil}},
        {"single run, source", {"encrypt", "-q", "-a", "idea", missing, dir / "ziel"}},
        {"single run, not a container", {"decrypt", "-q", "-a", "idea", dir / evil, dir / "aus2"}},
        {"single run, target", {"encrypt", "-q", "-a", "idea", dir / evil, dir / ("fehlt/" + evil)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult r = Cli(c.args);
        const std::string all = r.out + r.err;
        EXPECT_NE(r.code, 0);
        EXPECT_NE(all.find(shown), std::string::npos) << all;
        EXPECT_EQ(all.find('\x1b'), std::string::npos) << all;
        EXPECT_EQ(all.find("\nrechnung"), std::string::npos) << all;
    }
}

}  // namespace zarvelo::test
