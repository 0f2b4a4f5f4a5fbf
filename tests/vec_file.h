#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zarvelo::test {

// A test-vector file in the shape of Botan's .vec files:
//   # source of the vectors
//   [Section]
//   Key = 0123...
//   In = ...
//   Out = ...
//   (blank line between records)
// Every record keeps its section and its fields as written (hex stays text).
struct VecRecord {
    std::string file;
    int line = 0;  // line of the record's first field, for failure messages
    std::string section;
    std::map<std::string, std::string> fields;

    // The field as bytes; fails the calling test when it is missing or not hex.
    std::vector<std::uint8_t> Bytes(const std::string& name) const;
    bool Has(const std::string& name) const { return fields.count(name) != 0; }
};

// Reads every record of tests/data/<name>; a record with a field outside
// `allowed` makes the read fail, so a typo in a vector file cannot pass silently.
std::vector<VecRecord> ReadVecFile(const std::string& name, const std::vector<std::string>& allowed);

std::vector<std::uint8_t> FromHex(const std::string& hex);
std::string ToHex(const std::uint8_t* data, std::size_t size);
inline std::string ToHex(const std::vector<std::uint8_t>& v) { return ToHex(v.data(), v.size()); }

// Directory of the test data, set by the build.
std::string TestDataDir();

}  // namespace zarvelo::test
