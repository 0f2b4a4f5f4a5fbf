#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "core/container/random_source.h"
#include "core/files/transform_result.h"
#include "core/run/run_request.h"

namespace zarvelo {
// Results print as their numbers in failure messages, and a transform's
// outcome compares with the result it is expected to end with.
inline std::ostream& operator<<(std::ostream& os, TransformResult r) { return os << static_cast<int>(r); }
inline std::ostream& operator<<(std::ostream& os, const TransformOutcome& o)
{
    return os << static_cast<int>(o.result) << " (error " << o.error << ")";
}
inline bool operator==(const TransformOutcome& o, TransformResult r) { return o.result == r; }
}  // namespace zarvelo

namespace zarvelo::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh directory under $TMPDIR, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Names in the directory, sorted, for checking that nothing was left behind.
    std::vector<std::string> Entries() const;

private:
    std::string path_;
};

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& data);
void WriteFile(const std::string& path, const std::string& text);
bool Exists(const std::string& path);
inline std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes PatternBytes(std::size_t size, std::uint32_t seed = 1);
// What RC4 makes of `data` under the key bytes `key`: the expected target.
Bytes Rc4Of(const std::string& key, Bytes data);

// A run from `source` to `target` with `key`, as a front end fills one in;
// the safe policy.
RunRequest PathRequest(const std::string& source, const std::string& target, Algorithm algorithm, RunKey& key);

// Check values of a constant table: entry indices and the values its source gives there.
template <class Table>
void ExpectEntries(const char* name, const Table& table,
                   std::initializer_list<std::pair<std::size_t, std::uint64_t>> entries)
{
    for (const auto& [index, value] : entries)
        EXPECT_EQ(std::uint64_t(table[index]), value) << name << "[" << index << "]";
}

// The C library's rand() of the original platform (a linear congruential
// generator, 15-bit values) after srand(time): the source of the golden files.
class MsvcRand final : public RandomSource {
public:
    explicit MsvcRand(std::uint32_t time) : time_(time), state_(time) {}
    std::uint32_t Time() override { return time_; }
    std::uint32_t Next() override
    {
        state_ = state_ * 214013u + 2531011u;
        return (state_ >> 16) & 0x7FFF;
    }

private:
    std::uint32_t time_;
    std::uint32_t state_;
};

}  // namespace zarvelo::test
