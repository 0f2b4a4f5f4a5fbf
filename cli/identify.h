#pragma once

// `zarvelo-cli identify` and `decrypt -a auto`: which algorithm turns a file
// into something recognisable with the user's key.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/run/algorithm_judge.h"

namespace zarvelo::cli {

// False in builds without libmagic; the callers then refuse the call.
bool IdentifyAvailable();
extern const char* const kIdentifyUnavailable;

// The judge for the run's -a auto and for identify: libmagic's verdict in
// the program's words, naming the content's description, or its MIME type
// with `mime`.
class ContentAlgorithmJudge final : public AlgorithmJudge {
public:
    explicit ContentAlgorithmJudge(bool mime = false) : mime_(mime) {}
    Identification Judge(std::span<const std::uint8_t> start, std::optional<std::uint64_t> size, bool whole,
                         std::string_view keyText) const override;

private:
    bool mime_;
};

// Judges the file at `path` ("-": standard input) from its first bytes.
Identification IdentifyFile(const std::string& path, std::string_view keyText, bool mime);

// `name: detail`, the line identify prints for a file.
std::string IdentifyLine(const std::string& name, const Identification& id);

// The exit code for a verdict; kExitDone for Identified.
int IdentifyExitCode(Verdict verdict);

// Judges every file on all cores and prints one line per file on standard
// output, in the order given; "-" is standard input. Returns the exit code: 0 when every file was
// identified, else the code of the gravest verdict.
int RunIdentify(const std::vector<std::string>& files, std::string_view keyText, bool mime);

}  // namespace zarvelo::cli
