#pragma once

// `zarvelo-cli identify` and `decrypt -a auto`: which algorithm turns a file
// into something recognisable with the user's key.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_io.h"
#include "core/run.h"
#include "core/types.h"

namespace zarvelo::cli {

// False in builds without libmagic; the callers then refuse the call.
bool IdentifyAvailable();
extern const char* const kIdentifyUnavailable;

enum class Verdict { Identified, NotRecognised, Ambiguous, NotOpened, NotRead };

struct Identification {
    Verdict verdict = Verdict::NotRecognised;
    std::optional<Algorithm> algorithm;  // when Identified
    std::string detail;                  // the line's text after the file's name
};

// Judges the file at `path` from its first bytes.
Identification IdentifyFile(const std::string& path, std::string_view keyText, bool mime);

// The same for a source already open on `fd` (standard input): a regular
// file is read without moving its offset; from a pipe the first bytes are
// read and kept in `held`, to be read again through HeldBackReads.
Identification IdentifyStream(int fd, std::string_view keyText, std::vector<std::uint8_t>& held, bool mime);

// Reads of `fd` return `held` first, then what follows on the descriptor.
class HeldBackReads : public FileLayer {
public:
    HeldBackReads(int fd, std::vector<std::uint8_t> held) : fd_(fd), held_(std::move(held)) {}
    ssize_t Read(int fd, void* buffer, std::size_t size) override;

private:
    int fd_;
    std::vector<std::uint8_t> held_;
    std::size_t next_ = 0;
};

// For decrypt -a auto: sets request.algorithm from what its source decrypts
// to. From a pipe the bytes read for that are kept in `heldBack`, for the
// run to read again. None when one algorithm was found, else the verdict.
std::optional<Identification> ChooseAlgorithm(RunRequest& request, std::optional<HeldBackReads>& heldBack);

// `name: detail`, the line identify prints for a file.
std::string IdentifyLine(const std::string& name, const Identification& id);

// The exit code for a verdict; kExitDone for Identified.
int IdentifyExitCode(Verdict verdict);

// Judges every file on all cores and prints one line per file on standard
// output, in the order given; "-" is standard input. Returns the exit code: 0 when every file was
// identified, else the code of the gravest verdict.
int RunIdentify(const std::vector<std::string>& files, std::string_view keyText, bool mime);

}  // namespace zarvelo::cli
