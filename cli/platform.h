#pragma once

// What the command line needs of the system besides its files: the standard
// streams, the terminal, the environment and the folders a batch makes. One implementation per
// platform, in files of their own (platform_posix.cpp, platform_windows.cpp).

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/key/secret_memory.h"

namespace zarvelo::cli {

// Before anything is read or written: standard input and output carry a
// container's bytes as they are. (Windows' C library would otherwise turn
// every LF written into CR LF and stop reading at a byte 0x1A.)
void PrepareStandardStreams();

// Whether `fd` is a terminal a person reads: Windows' NUL device, a
// character device as much as a console is, is none.
bool IsTerminal(int fd);

// The width of the terminal `stream` writes to, in columns; 80 when it is
// not known.
int TerminalWidth(std::FILE* stream);

// Writes the UTF-8 `text` to `stream`: to a terminal as the characters it
// shows, anywhere else as the bytes they are. False when the write failed;
// `error` then holds the reason.
bool WriteText(std::FILE* stream, std::string_view text, int& error);

// The value of the environment variable `name` as UTF-8, or none when it is
// not set. The value is then wiped where the process kept it, so that it
// outlives its reading nowhere but in the returned secret memory.
std::optional<SecretString> TakeEnvironmentVariable(const char* name);

// The folders of a batch's targets (UTF-8 names). MakeFolder returns 0 or
// the system's error number, EEXIST when something has the name already.
// The permission bits are POSIX's; on Windows a new folder takes its
// parent's inherited ACL and the bits are not used.
int MakeFolder(const std::string& path, unsigned mode);
// Removes the folder if it is empty; false when it is not removed.
bool RemoveEmptyFolder(const std::string& path);
void SetFolderPermissions(const std::string& path, unsigned mode);
// The bits a new file or folder does not get (the umask), 0 on Windows.
unsigned CreationMask();

}  // namespace zarvelo::cli
