/*
 * Loads the tab-separated list of golden cases into a vector of records that tests can be
 * parameterized with. The header line is checked first, then each later line is split into its
 * seven columns in file order. A wrong header or a bad clock value throws, so a caller gets the
 * whole list or none.
 */
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/vec_file.h"

namespace zarvelo::test {

// One line of tests/data/golden/manifest.tsv; the files are relative to
// GoldenDir().
struct GoldenCase {
    std::string id, algorithm, keyFile, plainFile, cipherFile;
    std::optional<std::uint32_t> time;  // the clock the container was made at; none for RC4
    std::string note;
};

// Names the case in failure messages instead of dumping its bytes.
inline void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.id; }

inline std::string GoldenDir() { return TestDataDir() + "/golden/"; }

inline std::vector<GoldenCase> ReadGoldenManifest()
{
    const std::string path = GoldenDir() + "manifest.tsv";
    std::ifstream in(path);
    std::string line;
    // A manifest that cannot be opened fails in getline and ends in the same throw as a wrong
    // header.
    if (!std::getline(in, line) ||
        line != "case_id\talgorithm\tkey_file\tplaintext_file\tciphertext_file\ttime\tnote")
        throw std::runtime_error(path + ": not the header of the derived manifest (see README.md there)");
    std::vector<GoldenCase> cases;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        GoldenCase c;
        std::string time;
        std::getline(fields, c.id, '\t');
        std::getline(fields, c.algorithm, '\t');
        std::getline(fields, c.keyFile, '\t');
        std::getline(fields, c.plainFile, '\t');
        std::getline(fields, c.cipherFile, '\t');
        std::getline(fields, time, '\t');
        // Reads to the end of the line without a delimiter, so a note may itself contain tabs.
        std::getline(fields, c.note);
        if (!time.empty()) {
            // The length test comes before stoull: ten digits give at most 9999999999, which fits
            // 64 bits, so the conversion cannot overflow. 4294967296 passes the first two tests
            // and is rejected by the last.
            if (time.find_first_not_of("0123456789") != std::string::npos || time.size() > 10 ||
                std::stoull(time) > UINT32_MAX)
                throw std::runtime_error(path + ": " + c.id + ": time is no 32-bit number: " + time);
            c.time = std::uint32_t(std::stoull(time));
        }
        cases.push_back(c);
    }
    return cases;
}

}  // namespace zarvelo::test
