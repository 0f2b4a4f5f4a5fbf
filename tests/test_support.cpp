/*
 * Supplies the fixtures the tests share: a temporary directory that lives as long as its object,
 * whole-file reads and writes, repeatable input data and the RC4 result to expect for it. A test
 * typically writes pattern bytes into the directory, runs a transform on them and compares the
 * target with the reference computed here in memory. File helpers throw on failure, while clean-up
 * ignores errors because it runs in destructors.
 */
#include "tests/test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <stdexcept>

#include "ciphers/rc4/rc4.h"

namespace zarvelo::test {

RunRequest PathRequest(const std::string& source, const std::string& target, Algorithm algorithm, RunKey& key)
{
    RunRequest r;
    r.source = FileRef::Path(source);
    r.target = FileRef::Path(target);
    // Only the address is stored, so the caller's key must outlive the request.
    r.key = &key;
    r.algorithm = algorithm;
    return r;
}

#ifdef _WIN32
// Windows has no mkdtemp: a random name in the user's temporary folder,
// which nobody else reads there.
TempDir::TempDir()
{
    const std::filesystem::path root = std::filesystem::temp_directory_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path dir = root / ("zarvelo-test-" + std::to_string(random()));
        std::error_code ec;
        // False also when the name is already taken, so another one is tried.
        if (std::filesystem::create_directory(dir, ec)) {
            path_ = dir.generic_string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}
#else
TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/zarvelo-test-XXXXXX";
    // mkdtemp replaces the X's in the buffer itself, so afterwards templ holds the real path.
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // A test may have taken rights away; give them back so the tree can go.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator enters a directory only on the next increment, so rights given back here
        // come in time. Links are skipped because chmod would follow them out of the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(path_.c_str(), 0700);
    std::filesystem::remove_all(path_, ec);
}
#endif

std::vector<std::string> TempDir::Entries() const
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare with a fixed list. Dot files are
    // included.
    std::sort(names.begin(), names.end());
    return names;
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const Bytes& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const std::string& text) { WriteFile(path, Bytes(text.begin(), text.end())); }

bool Exists(const std::string& path)
{
    std::error_code ec;
    // The link itself is examined, so a dangling symlink counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// A xorshift generator: equal seeds give equal bytes, and a shorter result is a prefix of a longer
// one.
Bytes PatternBytes(std::size_t size, std::uint32_t seed)
{
    Bytes b(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& byte : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<std::uint8_t>(x >> 11);
    }
    return b;
}

// Works in place on its own copy, leaving the caller's plaintext intact for comparison.
Bytes Rc4Of(const std::string& key, Bytes data)
{
    Rc4State state{};
    Rc4SetKey(state, std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
    Rc4Crypt(state, data.data(), data.data(), data.size());
    return data;
}

}  // namespace zarvelo::test
