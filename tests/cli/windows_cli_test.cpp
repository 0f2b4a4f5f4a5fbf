// zarvelo-cli.exe as Windows starts it: the words and the environment in
// UTF-16, standard input and output as pipes. Every golden case goes through
// the program, and each of the faults a naive port makes has a case that
// shows it: text-mode streams (a CR added per LF, input cut at 0x1A), words
// and ZARVELO_KEY in the ANSI code page (an umlaut key refused, Łódź.txt
// not found), "/…" read as a Windows-style option, the C run-time's st_ino
// (0 for every file) taken for a file's identity.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/golden_manifest.h"
#include "tests/test_support.h"

namespace zarvelo::test {

namespace {

// Built beside this suite; the definition holds the host's path, which wine
// reaches on drive Z:.
const std::wstring kCli = L"Z:" ZARVELO_CLI_W;

std::wstring Wide(const std::string& utf8)
{
    if (utf8.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(std::size_t(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

// One word as the C run-time's parser of the command line reads it back:
// quotes around it, backslashes doubled where they precede a quote.
std::wstring Quoted(const std::wstring& word)
{
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

using Environment = std::vector<std::pair<std::wstring, std::wstring>>;

struct CliCall {
    CliCall(std::vector<std::wstring> a, Environment e = {}, std::string i = {})
        : args(std::move(a)), env(std::move(e)), input(std::move(i))
    {
    }
    std::vector<std::wstring> args;
    Environment env;          // on top of this process's, ZARVELO_KEY taken out
    std::string input;        // standard input, through a pipe
    std::wstring directory;   // empty: this process's
    bool outputToNul = false; // standard output the NUL device instead of a pipe
    bool detached = false;    // without a console
};

struct CliResult {
    DWORD code = ~DWORD(0);
    std::string out, err;
};

std::wstring EnvironmentBlock(const CliCall& call)
{
    std::wstring block;
    wchar_t* const own = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = own; *entry; entry += std::wcslen(entry) + 1) {
        const std::wstring text(entry);
        bool replaced = text.rfind(L"ZARVELO_KEY=", 0) == 0;
        for (const auto& [name, value] : call.env) replaced = replaced || text.rfind(name + L"=", 0) == 0;
        if (!replaced) block += text + L'\0';
    }
    ::FreeEnvironmentStringsW(own);
    for (const auto& [name, value] : call.env) block += name + L"=" + value + L'\0';
    return block + L'\0';
}

struct Pipe {
    HANDLE read = nullptr, write = nullptr;
    Pipe()
    {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (!::CreatePipe(&read, &write, &inherit, 0)) throw std::runtime_error("CreatePipe");
    }
    static void Close(HANDLE& h)
    {
        if (h) ::CloseHandle(h);
        h = nullptr;
    }
    ~Pipe()
    {
        Close(read);
        Close(write);
    }
};

std::string ReadAll(HANDLE h)
{
    std::string text;
    char buffer[65536];
    DWORD n = 0;
    while (::ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    return text;
}

CliResult RunCli(const CliCall& call)
{
    Pipe in, out, err;
    // The child inherits its ends only.
    ::SetHandleInformation(in.write, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(out.read, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(err.read, HANDLE_FLAG_INHERIT, 0);
    std::wstring line = Quoted(kCli);
    for (const std::wstring& a : call.args) line += L" " + Quoted(a);
    std::wstring env = EnvironmentBlock(call);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in.read;
    HANDLE nul = INVALID_HANDLE_VALUE;
    if (call.outputToNul) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        nul = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    }
    start.hStdOutput = call.outputToNul ? nul : out.write;
    start.hStdError = err.write;
    PROCESS_INFORMATION child{};
    if (!::CreateProcessW(kCli.c_str(), line.data(), nullptr, nullptr, TRUE,
                          CREATE_UNICODE_ENVIRONMENT | (call.detached ? DETACHED_PROCESS : 0), env.data(),
                          call.directory.empty() ? nullptr : call.directory.c_str(), &start, &child))
        throw std::runtime_error("CreateProcessW failed: " + std::to_string(::GetLastError()));
    Pipe::Close(in.read);
    Pipe::Close(out.write);
    Pipe::Close(err.write);
    CliResult r;
    std::thread outReader([&] { r.out = ReadAll(out.read); });
    std::thread errReader([&] { r.err = ReadAll(err.read); });
    DWORD written = 0;
    for (std::size_t at = 0; at < call.input.size(); at += written)
        if (!::WriteFile(in.write, call.input.data() + at, DWORD(call.input.size() - at), &written, nullptr)) break;
    Pipe::Close(in.write);
    outReader.join();
    errReader.join();
    ::WaitForSingleObject(child.hProcess, INFINITE);
    ::GetExitCodeProcess(child.hProcess, &r.code);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
    return r;
}

std::wstring Golden(const std::string& file) { return Wide(GoldenDir() + file); }

// The key as a user types it: the UTF-8 line beside the Windows-1252 bytes.
std::string KeyText(const GoldenCase& c) { return c.keyFile.substr(0, c.keyFile.size() - 4) + ".keytxt"; }

class WindowsCliGolden : public ::testing::TestWithParam<std::string> {};

// Decrypted byte for byte; where the native suite re-encrypts, RC4 (which
// has no random bytes) gives the output again byte for byte, and a block
// container made now decrypts back and has the golden one's length.
TEST_P(WindowsCliGolden, DecryptsEveryCaseAndEncryptsBack)
{
    TempDir dir;
    int seen = 0;
    for (const GoldenCase& c : ReadGoldenManifest()) {
        if (c.algorithm != GetParam()) continue;
        ++seen;
        const std::wstring key = Golden(KeyText(c));
        const std::wstring alg = Wide(c.algorithm);
        CliResult r = RunCli({{L"decrypt", L"--force", L"-a", alg, L"--key-file", key, Golden(c.cipherFile), Wide(dir / "plain")}});
        ASSERT_EQ(r.code, 0u) << c.id << ": " << r.err;
        EXPECT_EQ(ReadFile(dir / "plain"), ReadFile(GoldenDir() + c.plainFile)) << c.id;
        if (c.note.rfind("roundtrip", 0) != 0) continue;

        r = RunCli({{L"encrypt", L"--force", L"-a", alg, L"--key-file", key, Golden(c.plainFile), Wide(dir / "box")}});
        ASSERT_EQ(r.code, 0u) << c.id << ": " << r.err;
        if (c.algorithm == "rc4") {
            EXPECT_EQ(ReadFile(dir / "box"), ReadFile(GoldenDir() + c.cipherFile)) << c.id;
            continue;
        }
        EXPECT_EQ(ReadFile(dir / "box").size(), ReadFile(GoldenDir() + c.cipherFile).size()) << c.id;
        r = RunCli({{L"decrypt", L"--force", L"-a", alg, L"--key-file", key, Wide(dir / "box"), Wide(dir / "again")}});
        ASSERT_EQ(r.code, 0u) << c.id << ": " << r.err;
        EXPECT_EQ(ReadFile(dir / "again"), ReadFile(GoldenDir() + c.plainFile)) << c.id;
    }
    EXPECT_GT(seen, 0);
}

INSTANTIATE_TEST_SUITE_P(Algorithms, WindowsCliGolden,
                         ::testing::Values("blowfish", "des", "gost", "idea", "loki91", "rc4"));

// A case whose key has characters beyond ASCII.
GoldenCase UmlautCase()
{
    for (const GoldenCase& c : ReadGoldenManifest())
        if (c.keyFile == "keys/K10.key" && c.algorithm != "rc4") return c;
    throw std::runtime_error("no golden case with key K10");
}

std::string Line(const Bytes& b)
{
    std::string s = Text(b);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// An ANSI main() and getenv() would see "Grüße aus Köln" in Windows-1252,
// which is no UTF-8: the key would be refused.
TEST(WindowsCli, UmlautKeyFromTheEnvironment)
{
    const GoldenCase c = UmlautCase();
    TempDir dir;
    CliCall call{{L"decrypt", L"-a", Wide(c.algorithm), Golden(c.cipherFile), Wide(dir / "plain")}};
    call.env = {{L"ZARVELO_KEY", Wide(Line(ReadFile(GoldenDir() + KeyText(c))))}};
    const CliResult r = RunCli(call);
    ASSERT_EQ(r.code, 0u) << r.err;
    EXPECT_EQ(ReadFile(dir / "plain"), ReadFile(GoldenDir() + c.plainFile));
}

Bytes ReadWide(const std::wstring& path)
{
    Bytes data;
    if (std::FILE* f = ::_wfopen(path.c_str(), L"rb")) {
        for (int ch; (ch = std::fgetc(f)) != EOF;) data.push_back(std::uint8_t(ch));
        std::fclose(f);
    }
    return data;
}

// "Ł" has no place in Windows-1252: in the ANSI code page the name would
// arrive as "?ód?.txt" and name no file. The reasons come as UTF-8 bytes
// into a pipe.
TEST(WindowsCli, FileNamesOutsideWindows1252)
{
    TempDir dir;
    const std::wstring folder = Wide(dir.path()) + L"\\";
    const std::string content = "Grüße aus Łódź\n";
    if (std::FILE* f = ::_wfopen((folder + L"Łódź.txt").c_str(), L"wb")) {
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    const Environment key = {{L"ZARVELO_KEY", L"geheim"}};
    CliResult r = RunCli({{L"encrypt", L"-a", L"idea", folder + L"Łódź.txt", folder + L"Łódź.bin"}, key});
    ASSERT_EQ(r.code, 0u) << r.err;
    r = RunCli({{L"decrypt", L"-a", L"idea", folder + L"Łódź.bin", folder + L"Łódź zurück.txt"}, key});
    ASSERT_EQ(r.code, 0u) << r.err;
    EXPECT_EQ(Text(ReadWide(folder + L"Łódź zurück.txt")), content);

    r = RunCli({{L"encrypt", L"-a", L"idea", folder + L"Łódź fehlt.txt", folder + L"ziel"}, key});
    EXPECT_EQ(r.code, 6u);
    EXPECT_NE(r.err.find("Konnte Quelldatei nicht öffnen! "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Łódź fehlt.txt"), std::string::npos) << r.err;
}

void WriteWide(const std::wstring& path, const std::string& content)
{
    if (std::FILE* f = ::_wfopen(path.c_str(), L"wb")) {
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
}

// -t DIR: a tree with a name outside Windows-1252 and a subfolder, there and
// back byte for byte, into folders that the batch makes. Existing targets
// are then refused each on its own; were identities the C run-time's st_ino,
// 0 for every file, each of them would be "the same" as every source, and
// the call refused as a whole (exit 2), and the walk would take every
// subfolder for the output folder and leave it out.
TEST(WindowsCli, BatchOfAFolderThereAndBack)
{
    TempDir dir;
    const std::wstring root = Wide(dir.path()) + L"\\";
    ASSERT_TRUE(::CreateDirectoryW((root + L"quelle").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((root + L"quelle\\unter").c_str(), nullptr));
    const std::vector<std::pair<std::wstring, std::string>> files = {
        {L"a.txt", "Erste Datei, ein einfacher Text.\n"},
        {L"Łódź.txt", "Grüße aus Łódź\n"},
        {L"unter\\b.txt", std::string(100000, 'b') + "\r\n\x1a Ende\n"},
    };
    for (const auto& [name, content] : files) WriteWide(root + L"quelle\\" + name, content);
    const Environment key = {{L"ZARVELO_KEY", L"geheim"}};

    CliResult r = RunCli({{L"encrypt", L"-a", L"idea", L"-r", L"-t", root + L"neu\\verschlüsselt", root + L"quelle"}, key});
    ASSERT_EQ(r.code, 0u) << r.err;
    EXPECT_EQ(r.err, "3 Dateien verarbeitet, 0 fehlgeschlagen\n");
    for (const auto& [name, content] : files)
        EXPECT_FALSE(ReadWide(root + L"neu\\verschlüsselt\\quelle\\" + name + L".idea").empty());
    r = RunCli({{L"decrypt", L"-a", L"idea", L"-r", L"-t", root + L"zurück", root + L"neu\\verschlüsselt\\quelle"}, key});
    ASSERT_EQ(r.code, 0u) << r.err;
    for (const auto& [name, content] : files) EXPECT_EQ(Text(ReadWide(root + L"zurück\\quelle\\" + name)), content);

    const Bytes before = ReadWide(root + L"zurück\\quelle\\unter\\b.txt");
    r = RunCli({{L"decrypt", L"-a", L"idea", L"-r", L"-t", root + L"zurück", root + L"neu\\verschlüsselt\\quelle"}, key});
    EXPECT_EQ(r.code, 14u) << r.err;
    EXPECT_EQ(r.err.find("selbst eine Quelle"), std::string::npos) << r.err;
    for (const char* name : {"a.txt", "Łódź.txt", "unter/b.txt"})
        EXPECT_NE(r.err.find("zurück/quelle/" + std::string(name) + " gibt es schon"), std::string::npos) << name << r.err;
    EXPECT_TRUE(r.err.ends_with("0 Dateien verarbeitet, 3 fehlgeschlagen\n")) << r.err;
    EXPECT_EQ(ReadWide(root + L"zurück\\quelle\\unter\\b.txt"), before);

    // A file named with backslashes keeps its last name below the folder.
    r = RunCli({{L"encrypt", L"-a", L"idea", L"-t", root + L"neu\\verschlüsselt\\quelle", root + L"quelle\\Łódź.txt"}, key});
    EXPECT_EQ(r.code, 14u) << r.err;
    EXPECT_NE(r.err.find("Łódź.txt.idea gibt es schon"), std::string::npos) << r.err;
}

// With Windows-style options, CLI11's default on Windows, "/work/…" would
// be an option named "work/…": the call too many words short. Here a word
// that begins with "/" is a path, as a key file's name and as the source.
// (The test data lie under such a path: the host's, which wine maps.)
TEST(WindowsCli, SlashWordsArePaths)
{
    if (GoldenDir().front() != '/') GTEST_SKIP() << "the test data have no path beginning with /";
    GoldenCase rc4;
    for (const GoldenCase& c : ReadGoldenManifest())
        if (c.algorithm == "rc4") rc4 = c;
    ASSERT_FALSE(rc4.id.empty());
    TempDir dir;
    const CliResult r = RunCli({{L"encrypt", L"-a", L"rc4", L"--key-file", Golden(KeyText(rc4)),
                                 Golden(rc4.plainFile), Wide(dir / "ziel")}});
    ASSERT_EQ(r.code, 0u) << r.err;
    EXPECT_EQ(ReadFile(dir / "ziel"), ReadFile(GoldenDir() + rc4.cipherFile));
}

// Text-mode streams would write CR LF for every LF and end the input at the
// first 0x1A; the bytes pass as they are, both ways.
TEST(WindowsCli, BinaryPipesByteForByte)
{
    Bytes data = PatternBytes(100000, 7);
    for (std::uint8_t b : {0x0A, 0x0D, 0x0A, 0x0A, 0x1A, 0x00, 0x0D}) data.push_back(b);
    data.insert(data.begin(), {std::uint8_t{0x1A}, std::uint8_t{0x0A}});
    const std::string input(data.begin(), data.end());
    CliResult r = RunCli({{L"encrypt", L"-a", L"rc4", L"-", L"-"}, {{L"ZARVELO_KEY", L"geheim"}}, input});
    ASSERT_EQ(r.code, 0u) << r.err;
    EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), Rc4Of("geheim", data));

    // A container through both pipes, made and read back.
    r = RunCli({{L"encrypt", L"-a", L"idea", L"-", L"-"}, {{L"ZARVELO_KEY", L"geheim"}}, input});
    ASSERT_EQ(r.code, 0u) << r.err;
    r = RunCli({{L"decrypt", L"-a", L"idea", L"-", L"-"}, {{L"ZARVELO_KEY", L"geheim"}}, r.out});
    ASSERT_EQ(r.code, 0u) << r.err;
    EXPECT_EQ(r.out, input);
}

// NUL is a character device, as a console is; _isatty() says yes to both.
// Output to NUL is no output to a terminal, refused without --force.
TEST(WindowsCli, NulIsNoTerminal)
{
    TempDir dir;
    WriteFile(dir / "quelle", "klar");
    CliCall call{{L"encrypt", L"-a", L"idea", Wide(dir / "quelle"), L"-"}, {{L"ZARVELO_KEY", L"geheim"}}};
    call.outputToNul = true;
    const CliResult r = RunCli(call);
    EXPECT_EQ(r.code, 0u) << r.err;
    EXPECT_EQ(r.err, "");
}

// Without a key and without a console to ask on, the call is refused at
// once, not left waiting on a prompt nobody sees.
TEST(WindowsCli, NoKeyWithoutAConsole)
{
    TempDir dir;
    WriteFile(dir / "quelle", "klar");
    CliCall call{{L"encrypt", L"-a", L"idea", Wide(dir / "quelle"), Wide(dir / "ziel")}};
    call.detached = true;
    const CliResult r = RunCli(call);
    EXPECT_EQ(r.code, 4u);
    EXPECT_NE(r.err.find("Kein Schlüssel: geben Sie --key-file DATEI an"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(dir / "ziel"));
}

// No libmagic in this build: identify and -a auto are refused as a wrong
// call, before any file is touched, and say why.
TEST(WindowsCli, IdentifyIsRefusedWithoutLibmagic)
{
    TempDir dir;
    WriteFile(dir / "datei", "x");
    for (const std::vector<std::wstring>& args :
         {std::vector<std::wstring>{L"identify", Wide(dir / "datei")},
          std::vector<std::wstring>{L"decrypt", L"-a", L"auto", Wide(dir / "datei"), Wide(dir / "ziel")}}) {
        const CliResult r = RunCli({args, {{L"ZARVELO_KEY", L"geheim"}}});
        EXPECT_EQ(r.code, 2u);
        EXPECT_NE(r.err.find("ohne libmagic gebaut"), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(dir / "ziel"));
    }
}

}  // namespace

}  // namespace zarvelo::test
