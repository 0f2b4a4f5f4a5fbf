#include "cli/platform.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/files/file_layer.h"

namespace zarvelo::cli {

// File descriptors carry bytes as they are.
void PrepareStandardStreams() {}

bool IsTerminal(int fd) { return FileLayer::System().IsTerminal(fd); }

int TerminalWidth(std::FILE* stream)
{
    winsize ws {};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

bool WriteText(std::FILE* stream, std::string_view text, int& error)
{
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream) == text.size()) return true;
    error = errno ? errno : EIO;
    return false;
}

std::optional<SecretString> TakeEnvironmentVariable(const char* name)
{
    char* value = std::getenv(name);
    if (!value) return std::nullopt;
    std::optional<SecretString> taken(std::in_place, value);
    // In place: /proc/PID/environ shows the process's own copy.
    SecureWipe(value, std::strlen(value));
    return taken;
}

int MakeFolder(const std::string& path, unsigned mode) { return ::mkdir(path.c_str(), mode_t(mode)) == 0 ? 0 : errno; }

bool RemoveEmptyFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

void SetFolderPermissions(const std::string& path, unsigned mode) { ::chmod(path.c_str(), mode_t(mode)); }

unsigned CreationMask()
{
    // Only to be read by setting it: set back at once, before any thread.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace zarvelo::cli
