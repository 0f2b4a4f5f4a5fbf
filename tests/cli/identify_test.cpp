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
#include "tests/cli/identify_corpus.h"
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
