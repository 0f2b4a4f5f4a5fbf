#include "tests/vec_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zarvelo::test {

std::string TestDataDir() { return ZARVELO_TEST_DATA_DIR; }

std::vector<std::uint8_t> FromHex(const std::string& hex)
{
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0) throw std::invalid_argument("odd number of hex digits: " + hex);
    std::vector<std::uint8_t> out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) throw std::invalid_argument("not hex: " + hex);
        out[i] = std::uint8_t(hi << 4 | lo);
    }
    return out;
}

std::string ToHex(const std::uint8_t* data, std::size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

std::vector<std::uint8_t> VecRecord::Bytes(const std::string& name) const
{
    auto it = fields.find(name);
    if (it == fields.end()) {
        ADD_FAILURE() << file << ":" << line << ": record has no field " << name;
        return {};
    }
    try {
        return FromHex(it->second);
    } catch (const std::exception& e) {
        ADD_FAILURE() << file << ":" << line << ": " << e.what();
        return {};
    }
}

static std::string Trim(const std::string& s)
{
    auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::vector<VecRecord> ReadVecFile(const std::string& name, const std::vector<std::string>& allowed)
{
    const std::string path = TestDataDir() + "/" + name;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);

    std::vector<VecRecord> records;
    std::string section;
    VecRecord current;
    auto flush = [&] {
        if (!current.fields.empty()) records.push_back(current);
        current = VecRecord{};
    };
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string line = Trim(raw);
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            flush();
            section = line.substr(1, line.size() - 2);
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string::npos) throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": no '='");
        const std::string key = Trim(line.substr(0, eq));
        bool known = false;
        for (const auto& a : allowed) known = known || a == key;
        if (!known) throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": unknown field " + key);
        if (current.fields.empty()) {
            current.file = name;
            current.line = lineNo;
            current.section = section;
        }
        current.fields[key] = Trim(line.substr(eq + 1));
    }
    flush();
    if (records.empty()) throw std::runtime_error(path + ": no records");
    return records;
}

}  // namespace zarvelo::test
