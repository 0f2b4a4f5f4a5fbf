// The key file's first line, read from a file and from a pipe that delivers
// it in pieces, against the rule: the bytes before the first line feed,
// without one carriage return before it and without a leading byte-order
// mark.
//
// Input: byte 0 chooses a pipe (not 0) and its step; the rest is the file.

#include <optional>
#include <string>
#include <string_view>

#include "cli/key_input.h"
#include "fuzz/fuzz_support.h"

namespace zarvelo::fuzz {
namespace {

std::string Reference(std::string_view file)
{
    std::string_view line = file.substr(0, file.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    return std::string(line);
}

}  // namespace
}  // namespace zarvelo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zarvelo::fuzz;
    if (size == 0) return -1;
    const std::span<const std::uint8_t> file(data + 1, size - 1);
    zarvelo::SecretString key;
    zarvelo::cli::KeyStatus status;
    if (data[0] == 0) {
        MemFile f(file);
        status = zarvelo::cli::ReadKeyLine(f.fd(), key);
    } else {
        FedPipe p(file, data[0]);
        status = zarvelo::cli::ReadKeyLine(p.fd(), key);
    }
    Check(status == zarvelo::cli::KeyStatus::Read, "a readable file gives its first line");
    Check(key == Reference({reinterpret_cast<const char*>(file.data()), file.size()}), "the first line without its end");
    return 0;
}
