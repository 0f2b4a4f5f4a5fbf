#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/vec_file.h"

namespace zarvelo::test {

// One line of tests/data/golden/manifest.tsv; the files are relative to
// GoldenDir().
struct GoldenCase {
    std::string id, algorithm, keyFile, plainFile, cipherFile, note;
};

inline std::string GoldenDir() { return TestDataDir() + "/golden/"; }

inline std::vector<GoldenCase> ReadGoldenManifest()
{
    std::ifstream in(GoldenDir() + "manifest.tsv");
    std::vector<GoldenCase> cases;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        GoldenCase c;
        std::getline(fields, c.id, '\t');
        std::getline(fields, c.algorithm, '\t');
        std::getline(fields, c.keyFile, '\t');
        std::getline(fields, c.plainFile, '\t');
        std::getline(fields, c.cipherFile, '\t');
        std::getline(fields, c.note);
        cases.push_back(c);
    }
    return cases;
}

}  // namespace zarvelo::test
