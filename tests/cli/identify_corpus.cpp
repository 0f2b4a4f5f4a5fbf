#include "tests/cli/identify_corpus.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "core/key/windows1252.h"

namespace zarvelo::test {

Bytes RandomBytes(std::size_t n, std::uint32_t seed)
{
    std::mt19937 r(seed);
    Bytes b(n);
    for (auto& x : b) x = std::uint8_t(r());
    return b;
}

namespace {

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

}  // namespace

std::string GermanText()
{
    std::string s;
    for (int i = 0; i < 40; ++i) s += "Grüße aus Köln: „Übermorgen“ kostet die Fähre 12 € pro Person.\n";
    return s;
}

namespace {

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

}  // namespace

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
    if (deflateInit2(&z, level, Z_DEFLATED, gzip ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    Bytes out(deflateBound(&z, uLong(data.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

namespace {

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


}  // namespace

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


}  // namespace zarvelo::test
