#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "ciphers/block64.h"

namespace zarvelo::test {

// A test-vector file in the shape of Botan's .vec files:
//   # source of the vectors
//   [Section]
//   Key = 0123...
//   In = ...
//   Out = ...
//   (blank line between records)
// The section says what a record claims, the same in every file:
//   [Zarvelo]    Key, In, Out: this system's cipher takes In to Out and Out back to In.
//   [Published]  Key, In, Out: the published cipher does, and this system's cipher does not
//                take In to Out: the vector shows where the variant departs.
//   [Keystream]  Key, Offset, Out: the stream cipher's keystream from byte Offset on is Out.
// Where a vector comes from is the business of the '#' lines.
enum class VecSection { Zarvelo, Published, Keystream };

struct VecRecord {
    std::string file;
    int line = 0;  // line of the record's first field, for failure messages
    VecSection section = VecSection::Zarvelo;
    std::vector<std::uint8_t> key, in, out;
    std::size_t offset = 0;  // [Keystream] only

    std::string Where() const;  // "file:line [Section]"
};

// Reads every record; an unknown section, a record outside a section, a field
// that is unknown, repeated or missing for its section, a value that is not
// hex, or a file without records throws std::runtime_error naming the line, so
// that a mistake in a vector file cannot pass silently.
std::vector<VecRecord> ReadVecFile(std::istream& in, const std::string& name);
// The same for tests/data/<name>.
std::vector<VecRecord> ReadVecFile(const std::string& name);

using Bytes = std::vector<std::uint8_t>;
using VecTransform = std::function<Bytes(const Bytes& key, const Bytes& in)>;

// One cipher as the driver sees it: the vector file and transforms of whole
// byte strings. The driver checks the sizes before it calls a transform.
struct VecCipher {
    std::string file;           // under tests/data
    std::size_t keySize = 0;    // 0: any length of at least 1
    std::size_t blockSize = 0;  // 0: a stream cipher, In and Out of any equal length
    VecTransform encrypt = {}, decrypt = {};
    VecTransform reference = {};  // the suite's plain form of encrypt, held to [Zarvelo] too
    VecTransform publishedEncrypt = {}, publishedDecrypt = {};  // what [Published] needs
};

// Checks every record of the cipher's file as its section says; a section the
// cipher has no transforms for fails. The number of records checked is
// recorded as the test's property "vectors".
void CheckVecFile(const VecCipher& cipher);

// Bytes whose size the caller has checked, as a fixed array.
template <std::size_t N>
std::array<std::uint8_t, N> Fixed(const Bytes& v)
{
    std::array<std::uint8_t, N> a{};
    for (std::size_t i = 0; i < N && i < v.size(); ++i) a[i] = v[i];
    return a;
}

// A single-block transform made from a key setup on the key bytes and an
// operation on one Block64, for VecCipher.
template <class MakeKey, class CryptBlock>
VecTransform BlockTransform(MakeKey makeKey, CryptBlock cryptBlock)
{
    return [makeKey, cryptBlock](const Bytes& key, const Bytes& in) {
        Block64 b = LoadBlock(in.data());
        cryptBlock(makeKey(key), b);
        Bytes out(8);
        StoreBlock(out.data(), b);
        return out;
    };
}


// A block cipher whose key setup takes N key bytes and a direction:
// makeKey(std::array<std::uint8_t, N>, Direction) gives the key that
// encrypt or decrypt takes with a Block64.
template <std::size_t N, class MakeKey, class Encrypt, class Decrypt>
VecCipher DirectedBlockCipher(std::string file, MakeKey makeKey, Encrypt encrypt, Decrypt decrypt)
{
    const auto keyFor = [makeKey](Direction direction) {
        return [makeKey, direction](const Bytes& key) { return makeKey(Fixed<N>(key), direction); };
    };
    return {.file = std::move(file),
            .keySize = N,
            .blockSize = 8,
            .encrypt = BlockTransform(keyFor(Direction::Encrypt), encrypt),
            .decrypt = BlockTransform(keyFor(Direction::Decrypt), decrypt)};
}

std::vector<std::uint8_t> FromHex(const std::string& hex);
std::string ToHex(const std::uint8_t* data, std::size_t size);
inline std::string ToHex(const std::vector<std::uint8_t>& v) { return ToHex(v.data(), v.size()); }

// Directory of the test data, set by the build.
std::string TestDataDir();

}  // namespace zarvelo::test
