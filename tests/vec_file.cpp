/*
 * Reads test vectors from text files and checks a cipher's transforms against them. CheckVecFile
 * has ReadVecFile open the file in the test data directory and parse it line by line; fields
 * gather in a PendingRecord until the record ends, and the rule of the current section decides
 * which fields it must have. A malformed file throws, with file name and line, while a wrong
 * cipher result is a test failure and the remaining records are still checked. Sizes are compared
 * before a transform runs.
 */
#include "tests/vec_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>

namespace zarvelo::test {

std::string TestDataDir() { return ZARVELO_TEST_DATA_DIR; }

// Takes digits of either case with nothing between them; an empty string gives an empty vector.
// The exceptions carry no position, which PendingRecord::Finish adds.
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
        // The first digit is the high half: "a7" gives 10 << 4 | 7, which is 167.
        out[i] = std::uint8_t(hi << 4 | lo);
    }
    return out;
}

// Always upper case, so the case used in a vector file does not affect a comparison.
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

namespace {

struct SectionRule {
    const char* name;
    VecSection section;
    std::vector<std::string> fields;  // each required, no other allowed
};

// The table lives for the whole program, because RuleOf hands out references into it and
// ReadVecFile keeps a pointer to the current rule.
const std::vector<SectionRule>& Rules()
{
    static const std::vector<SectionRule> rules = {
        {"Zarvelo", VecSection::Zarvelo, {"Key", "In", "Out"}},
        {"Published", VecSection::Published, {"Key", "In", "Out"}},
        {"Keystream", VecSection::Keystream, {"Key", "Offset", "Out"}},
    };
    return rules;
}

const SectionRule& RuleOf(VecSection section)
{
    for (const auto& r : Rules())
        if (r.section == section) return r;
    // Reached when a VecSection value is added without a row in Rules().
    throw std::logic_error("section without a rule");
}

std::string Trim(const std::string& s)
{
    // The carriage return is trimmed as well, so files with Windows line ends read the same.
    auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

[[noreturn]] void Refuse(const std::string& name, int line, const std::string& why)
{
    throw std::runtime_error(name + ":" + std::to_string(line) + ": " + why);
}

std::size_t Decimal(const std::string& name, int line, const std::string& text)
{
    // std::stoul alone would accept a sign, leading blanks and trailing text, so only plain digits
    // get through to it.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        Refuse(name, line, "not a decimal number: " + text);
    return std::stoul(text);
}

// The fields of one record as written, turned into a VecRecord once it is whole.
struct PendingRecord {
    int line = 0;
    // Keyed by name, so the fields of a record may come in any order. Each keeps its own line for
    // errors in its value.
    std::map<std::string, std::pair<int, std::string>> fields;  // name -> line, value

    // Only missing fields are looked for here; ReadVecFile has already refused names the rule does
    // not list. That is why the last choice below can take whatever is not Key or In as Out.
    VecRecord Finish(const std::string& name, const SectionRule& rule) const
    {
        VecRecord r;
        r.file = name;
        r.line = line;
        r.section = rule.section;
        for (const auto& field : rule.fields)
            if (fields.count(field) == 0) Refuse(name, line, "record has no field " + field);
        for (const auto& [field, at] : fields) {
            const auto& [fieldLine, value] = at;
            if (field == "Offset") {
                r.offset = Decimal(name, fieldLine, value);
                continue;
            }
            try {
                (field == "Key" ? r.key : field == "In" ? r.in : r.out) = FromHex(value);
            } catch (const std::invalid_argument& e) {
                Refuse(name, fieldLine, e.what());
            }
        }
        return r;
    }
};

}  // namespace

std::string VecRecord::Where() const
{
    return file + ":" + std::to_string(line) + " [" + RuleOf(section).name + "]";
}

// A record ends at a blank line, a section header or the end of the input. A comment line does not
// end it.
std::vector<VecRecord> ReadVecFile(std::istream& in, const std::string& name)
{
    std::vector<VecRecord> records;
    const SectionRule* rule = nullptr;
    PendingRecord pending;
    // Does nothing without fields, so several blank lines in a row are harmless. Fields are stored
    // only while a rule is set, so rule is not null when it is dereferenced.
    auto flush = [&] {
        if (!pending.fields.empty()) records.push_back(pending.Finish(name, *rule));
        pending = PendingRecord{};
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
            // The open record must be finished before rule changes, or it would be judged by the
            // next section's fields.
            flush();
            const std::string section = line.substr(1, line.size() - 2);
            rule = nullptr;
            for (const auto& r : Rules())
                if (section == r.name) rule = &r;
            if (rule == nullptr) Refuse(name, lineNo, "unknown section [" + section + "]");
            continue;
        }
        // The first '=' separates name and value.
        const auto eq = line.find('=');
        if (eq == std::string::npos) Refuse(name, lineNo, "no '='");
        if (rule == nullptr) Refuse(name, lineNo, "record outside a section");
        const std::string key = Trim(line.substr(0, eq));
        bool known = false;
        for (const auto& f : rule->fields) known = known || f == key;
        if (!known) Refuse(name, lineNo, "field " + key + " does not belong in [" + rule->name + "]");
        if (pending.fields.empty()) pending.line = lineNo;
        if (!pending.fields.emplace(key, std::pair{lineNo, Trim(line.substr(eq + 1))}).second)
            Refuse(name, lineNo, "field " + key + " given twice in one record");
    }
    // The last record may end without a blank line after it.
    flush();
    // An empty list would let CheckVecFile pass without having checked anything.
    if (records.empty()) Refuse(name, lineNo, "no records");
    return records;
}

std::vector<VecRecord> ReadVecFile(const std::string& name)
{
    const std::string path = TestDataDir() + "/" + name;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    return ReadVecFile(in, name);
}

namespace {

// Sizes first, so that no transform is handed a key or block it cannot take.
bool SizesFit(const VecCipher& cipher, const VecRecord& v)
{
    // A keySize of 0 stands for any length but zero. In the same way a blockSize of 0 marks a
    // stream cipher, where In and Out need only be equally long.
    const bool keyFits = cipher.keySize == 0 ? !v.key.empty() : v.key.size() == cipher.keySize;
    EXPECT_TRUE(keyFits) << "key of " << v.key.size() << " bytes";
    // These records have no In, so the block comparison further down cannot apply to them.
    if (v.section == VecSection::Keystream) {
        EXPECT_EQ(cipher.blockSize, 0u) << "a keystream needs a stream cipher";
        return keyFits && cipher.blockSize == 0;
    }
    const bool blockFits = cipher.blockSize == 0 ? v.in.size() == v.out.size()
                                                 : v.in.size() == cipher.blockSize && v.out.size() == cipher.blockSize;
    EXPECT_TRUE(blockFits) << "In of " << v.in.size() << " bytes, Out of " << v.out.size();
    return keyFits && blockFits;
}

}  // namespace

void CheckVecFile(const VecCipher& cipher)
{
    const std::vector<VecRecord> records = ReadVecFile(cipher.file);
    for (const VecRecord& v : records) {
        SCOPED_TRACE(v.Where());
        if (!SizesFit(cipher, v)) continue;
        switch (v.section) {
        case VecSection::Zarvelo:
            EXPECT_EQ(ToHex(cipher.encrypt(v.key, v.in)), ToHex(v.out)) << "encrypt";
            EXPECT_EQ(ToHex(cipher.decrypt(v.key, v.out)), ToHex(v.in)) << "decrypt";
            if (cipher.reference) {
                EXPECT_EQ(ToHex(cipher.reference(v.key, v.in)), ToHex(v.out)) << "reference";
            }
            break;
        case VecSection::Published:
            if (!cipher.publishedEncrypt || !cipher.publishedDecrypt) {
                ADD_FAILURE() << "the suite has no published form of the cipher";
                break;
            }
            EXPECT_EQ(ToHex(cipher.publishedEncrypt(v.key, v.in)), ToHex(v.out)) << "published encrypt";
            EXPECT_EQ(ToHex(cipher.publishedDecrypt(v.key, v.out)), ToHex(v.in)) << "published decrypt";
            // A vector belongs in this section only if the cipher under test answers differently
            // from the published form.
            EXPECT_NE(ToHex(cipher.encrypt(v.key, v.in)), ToHex(v.out)) << "this cipher gives the published answer";
            break;
        case VecSection::Keystream: {
            // Encrypting zeros exposes the keystream of a cipher that XORs it onto the data. With
            // Offset 16 and an Out of 8 bytes, 24 zeros are encrypted and bytes 16 to 23 compared.
            const Bytes stream = cipher.encrypt(v.key, Bytes(v.offset + v.out.size(), 0));
            // A shorter result would make the comparison below read past its end.
            if (stream.size() != v.offset + v.out.size()) {
                ADD_FAILURE() << "the transform gave " << stream.size() << " bytes";
                break;
            }
            EXPECT_EQ(ToHex(stream.data() + v.offset, v.out.size()), ToHex(v.out)) << "keystream";
            break;
        }
        }
    }
    ::testing::Test::RecordProperty("vectors", int(records.size()));
}

}  // namespace zarvelo::test
