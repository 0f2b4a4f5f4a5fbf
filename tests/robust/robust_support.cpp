/*
 * Decrypts a container in-process and reads Linux's /proc to learn how far another process has
 * read, whether it runs, and whether this one may inspect it. The functions share no state and
 * report failure as an empty optional or false. ReadOffset gives none for a refused /proc
 * directory as for an unopened file, so MayInspectKeyHolders tells the two apart.
 */
#include "tests/robust/robust_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "core/run/run.h"

namespace zarvelo::test {

std::optional<Bytes> Decrypted(Algorithm algorithm, const std::string& keyText, const std::string& path)
{
    TempDir out;
    if (!RunAlgorithm(algorithm, Direction::Decrypt, keyText, FileRef::Path(path), FileRef::Path(out / "plain")).Done())
        return std::nullopt;
    return ReadFile(out / "plain");
}

std::optional<std::uint64_t> ReadOffset(pid_t pid, const std::string& path)
{
    char real[PATH_MAX];
    // Links in /proc/PID/fd show resolved paths, so a symlink in `path` would never match.
    if (!::realpath(path.c_str(), real)) return std::nullopt;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(fds.c_str());
    if (!dir) return std::nullopt;
    std::optional<std::uint64_t> offset;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        char link[PATH_MAX];
        const ssize_t n = ::readlink((fds + "/" + e->d_name).c_str(), link, sizeof link - 1);
        if (n <= 0 || std::string(link, static_cast<std::size_t>(n)) != real) continue;
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + e->d_name);
        std::string key;
        std::uint64_t value = 0;
        if (info >> key >> value && key == "pos:") offset = value;
        break;
    }
    ::closedir(dir);
    return offset;
}

bool MayInspectKeyHolders()
{
    constexpr int kCapSysPtrace = 19;
    std::ifstream status("/proc/self/status");
    // CapEff is a hexadecimal mask: 80000 has bit 19 set and gives true.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("CapEff:")) return (std::stoull(line.substr(7), nullptr, 16) >> kCapSysPtrace) & 1;
    return false;
}

bool Running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The command name may itself contain ')': in "42 (a) b) S" only the last one precedes the
    // state.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace zarvelo::test
