/*
 * Checks the DES code against a slow plain form written here, which moves one bit at a time
 * through the FIPS 46 tables. The tables are checked first, then the subkeys, then whole blocks,
 * so a failure in an early group points at the cause of later ones. Encryption rotates the key
 * halves right where FIPS 46 rotates them left, so the results match standard DES only for keys
 * whose halves don't notice the difference. With ZARVELO_ORACLES set, OpenSSL confirms both sides
 * of that claim. Random cases come from fixed seeds and repeat exactly from run to run.
 */
#include "ciphers/des/des.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#if ZARVELO_ORACLES
#include "tests/support/openssl_providers.h"
#endif
#include "tests/test_support.h"
#include "tests/vec_file.h"

namespace zarvelo {
namespace {

using Bytes8 = std::array<std::uint8_t, 8>;

// ---- Plain form, one bit at a time through the mask table ----

constexpr std::array<std::uint8_t, 8> kMask = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// Bit 0 is the top bit of byte 0, so tables here hold the FIPS 46 positions less one. Bit 10, for
// example, is mask 0x20 of byte 1.
bool Bit(const std::uint8_t* s, int i) { return (s[i / 8] & kMask[i % 8]) != 0; }

// Writes ones and zeros alike, so the target bits need no clearing first, and bits outside the
// range keep their value. Source and target must not overlap, because a bit already written could
// be read again as input.
void DesCopyBits(std::uint8_t* dst, int dstBit, const std::uint8_t* src, int srcBit, int count)
{
    for (int i = 0; i < count; ++i) {
        const int d = dstBit + i;
        if (Bit(src, srcBit + i)) {
            dst[d / 8] |= kMask[d % 8];
        } else {
            dst[d / 8] &= std::uint8_t(~kMask[d % 8]);
        }
    }
}

// Works from a copy because a table entry may name a bit that an earlier step has overwritten. It
// reads 8 bytes whatever count is, and bits from count on stay as they were.
void DesPermuteInPlace(std::uint8_t* value, const std::uint8_t* table, int count)
{
    std::uint8_t copy[8];
    for (int i = 0; i < 8; ++i) copy[i] = value[i];
    for (int i = 0; i < count; ++i) DesCopyBits(value, i, copy, table[i], 1);
}

void DesPermuteInto(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* table, int count)
{
    for (int i = 0; i < count; ++i) DesCopyBits(dst, i, src, table[i], 1);
}

// Rotates C (bits 0-27) and D (bits 28-55) of key: towards higher bit numbers
// by `right`, or towards lower ones by `left`.
void RotateHalves(std::uint8_t* key, int right, int left)
{
    // Each new bit i fetches old bit i - right + left of its own half. Rotating right by 1, bit 0
    // asks for -1; C++ gives -1 % 28 as -1, so 28 is added and the second remainder yields 27.
    // Rotating left by 1, bit 27 asks for 28 and gets bit 0.
    std::uint8_t copy[8];
    for (int i = 0; i < 8; ++i) copy[i] = key[i];
    for (int half = 0; half < 56; half += 28) {
        for (int i = 0; i < 28; ++i) {
            DesCopyBits(key, half + i, copy, half + ((i - right + left) % 28 + 28) % 28, 1);
        }
    }
}

// Rounds count from 1, and the amounts are steps from the previous round, since key is changed in
// place. Rounds must therefore run from 1 to 16 on the same key, without gaps.
void DesRotateHalves(std::uint8_t* key, int round, Direction direction)
{
    if (direction == Direction::Encrypt) {
        RotateHalves(key, kDesEncryptShifts[round - 1], 0);
    } else {
        RotateHalves(key, 0, kDesDecryptShifts[round - 1]);
    }
}

void DesSubstitute(const std::uint8_t* in, std::uint8_t* out)
{
    for (int j = 0; j < 8; ++j) {
        std::uint8_t scratch = 0;
        // The six bits land in bits 2-7 of a cleared byte, so scratch is a plain index from 0 to
        // 63. The first and last of them choose the S-box row, the middle four the column.
        DesCopyBits(&scratch, 2, in, 6 * j, 6);
        const std::uint8_t entry = kDesSBoxes[j][scratch];
        // The S-box value sits in the low four bits of entry, which are bits 4-7 in this
        // numbering. Even boxes fill the high nibble of an output byte, odd ones the low nibble.
        DesCopyBits(out, 4 * j, &entry, 4, 4);
    }
}

// Takes the four bytes of the right half and six bytes of subkey. Only the first four bytes of the
// result carry the value; the rest stay zero.
Bytes8 DesCipherFunction(const std::uint8_t* r, const std::uint8_t* subkey)
{
    std::uint8_t expanded[6] = {};
    DesPermuteInto(r, expanded, kDesE.data(), 48);
    for (int i = 0; i < 6; ++i) expanded[i] ^= subkey[i];
    std::uint8_t substituted[4] = {};
    DesSubstitute(expanded, substituted);
    Bytes8 f{};
    DesPermuteInto(substituted, f.data(), kDesP.data(), 32);
    return f;
}

// PC-1 yields 56 bits, so the last byte still holds the key's own eighth byte. That has no effect,
// as the rotation and PC-2 touch only bits 0-55.
Bytes8 PlainSetKey(Bytes8 key)
{
    DesPermuteInPlace(key.data(), kDesPc1.data(), 56);
    return key;
}

// Both directions run the same rounds; only the rotation of desKey differs. The key must already
// have gone through PlainSetKey, and as it is passed by value the caller's copy stays unrotated
// for the next block.
Bytes8 PlainCryptBlock(Bytes8 block, Bytes8 desKey, Direction direction)
{
    DesPermuteInPlace(block.data(), kDesIp.data(), 64);
    for (int round = 1; round <= 16; ++round) {
        DesRotateHalves(desKey.data(), round, direction);
        std::uint8_t subkey[8] = {};
        DesPermuteInto(desKey.data(), subkey, kDesPc2.data(), 48);
        const Bytes8 f = DesCipherFunction(block.data() + 4, subkey);
        for (int i = 0; i < 4; ++i) block[i] ^= f[i];
        // The halves are not swapped after round 16. IP^-1 then receives R16 followed by L16,
        // which is what lets the same routine undo itself when the subkeys come in reverse order.
        if (round < 16) {
            for (int i = 0; i < 4; ++i) std::swap(block[i], block[i + 4]);
        }
    }
    DesPermuteInPlace(block.data(), kDesIpInverse.data(), 64);
    return block;
}

// ---- Helpers ----

std::uint64_t Bits(const std::uint8_t* s, int first, int count)
{
    std::uint64_t v = 0;
    for (int i = 0; i < count; ++i) v = v << 1 | (Bit(s, first + i) ? 1 : 0);
    return v;
}

// PC-2 of the key after PC-1 with both halves rotated as given.
std::uint64_t PlainSubkey(Bytes8 desKey, int right, int left)
{
    // The amounts are totals from the unrotated key, unlike the steps DesRotateHalves takes, so
    // any round can be computed without those before it.
    RotateHalves(desKey.data(), right, left);
    std::uint8_t subkey[8] = {};
    DesPermuteInto(desKey.data(), subkey, kDesPc2.data(), 48);
    return Bits(subkey, 0, 48);
}

// The 48-bit subkey of a round (0-based) read back from DesKey.
std::uint64_t FastSubkey(const DesKey& key, int round)
{
    std::uint64_t v = 0;
    for (int j = 0; j < 8; ++j) {
        // Each round has two words: the first holds the six-bit groups for S-boxes 1, 3, 5 and 7,
        // the second those for 2, 4, 6 and 8, each in the low six bits of a byte, top byte first.
        // Group j = 5, for instance, is in the second word, shifted down by 24 - 16 = 8.
        const std::uint32_t word = key.subkeys[2 * round + j % 2];
        v = v << 6 | (word >> (24 - 8 * (j / 2)) & 63);
    }
    return v;
}

// The rotation of each round counted from C0 and D0.
constexpr std::array<int, 16> kEncryptRightBy = {1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};
// Running sums again, but starting at 0: encryption ends after a full turn of 28, so decryption
// starts with the halves unrotated.
constexpr std::array<int, 16> kDecryptLeftBy = {0, 1, 3, 5, 7, 9, 11, 13, 14, 16, 18, 20, 22, 24, 26, 27};
// The amounts equal those of kEncryptRightBy; only the direction differs, left being the one FIPS
// 46 prescribes for encryption.
constexpr std::array<int, 16> kFipsLeftBy = {1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};

// The direction is fixed here, in the order of the subkeys. DesCryptBlock takes none, so a key
// made for one direction cannot serve the other.
DesKey KeyFor(const Bytes8& key, Direction direction)
{
    DesKey k;
    DesSetKey(k, key, direction);
    return k;
}

Bytes8 FastCrypt(const Bytes8& key, const Bytes8& in, Direction direction)
{
    const DesKey k = KeyFor(key, direction);
    Block64 block = LoadBlock(in.data());
    DesCryptBlock(k, block);
    Bytes8 out;
    StoreBlock(out.data(), block);
    return out;
}

Bytes8 RandomBytes(std::mt19937& rng)
{
    Bytes8 b;
    for (auto& x : b) x = std::uint8_t(rng());
    return b;
}

// Cases of random keys, each with its PC-1 image by the plain form; the key
// is drawn first, then whatever else a case takes from rng. The cases stop
// at the first fatal failure.
template <class Case>
void ForRandomKeys(unsigned seed, int count, Case check)
{
    std::mt19937 rng(seed);
    // A fatal assertion inside check returns only from check itself, so the loop has to look for
    // the failure to stop.
    for (int n = 0; n < count && !::testing::Test::HasFatalFailure(); ++n) {
        const Bytes8 key = RandomBytes(rng);
        check(key, PlainSetKey(key), rng, n);
    }
}

// ---- Tables ----

TEST(DesTables, HoldTheirCheckValues)
{
    test::ExpectEntries("kDesIp", kDesIp, {{0, 57}, {7, 1}, {63, 6}});
    test::ExpectEntries("kDesIpInverse", kDesIpInverse, {{0, 39}, {1, 7}, {63, 24}});
    test::ExpectEntries("kDesPc1", kDesPc1, {{0, 56}, {27, 35}, {55, 3}});
    test::ExpectEntries("kDesPc2", kDesPc2, {{0, 13}, {24, 40}, {47, 31}});
    test::ExpectEntries("kDesE", kDesE, {{0, 31}, {1, 0}, {47, 0}});
    test::ExpectEntries("kDesP", kDesP, {{0, 15}, {1, 6}, {31, 24}});
    test::ExpectEntries("kDesSBoxes[0]", kDesSBoxes[0], {{0, 14}, {1, 0}, {2, 4}, {3, 15}});
    test::ExpectEntries("kDesSBoxes[4]", kDesSBoxes[4], {{63, 3}});
    test::ExpectEntries("kDesSBoxes[7]", kDesSBoxes[7], {{1, 1}});
    test::ExpectEntries("kDesEncryptShifts", kDesEncryptShifts, {{0, 1}, {2, 2}, {15, 1}});
    test::ExpectEntries("kDesDecryptShifts", kDesDecryptShifts, {{0, 0}, {1, 1}, {15, 1}});
    test::ExpectEntries("kDesSp[0]", kDesSp[0], {{0, 0x01010400}});
    test::ExpectEntries("kDesSp[3]", kDesSp[3], {{63, 0x00802080}});
    test::ExpectEntries("kDesSp[7]", kDesSp[7], {{0, 0x10001040}});
    test::ExpectEntries("kDesIpNibbles[0]", kDesIpNibbles[0], {{1, 0x0000000200000000}});
    test::ExpectEntries("kDesIpNibbles[15]", kDesIpNibbles[15], {{15, 0x0100000101000001}});
    test::ExpectEntries("kDesFpNibbles[0]", kDesFpNibbles[0], {{1, 0x8000000000000000}});
    test::ExpectEntries("kDesFpNibbles[15]", kDesFpNibbles[15], {{15, 0x0040404040000000}});
}

// Checks the properties of whole tables, which the sampled entries above cannot cover.
TEST(DesTables, HaveTheShapeOfFips46)
{
    for (int i = 0; i < 64; ++i) EXPECT_EQ(kDesIpInverse[kDesIp[i]], i) << "IP^-1 does not undo IP at " << i;

    std::set<int> p(kDesP.begin(), kDesP.end());
    // Thirty-two different values with 31 as the largest can only be 0-31, each once. The S-box
    // rows below are checked by the same reasoning.
    EXPECT_EQ(p.size(), 32u);
    EXPECT_EQ(*p.rbegin(), 31);

    std::set<int> pc1(kDesPc1.begin(), kDesPc1.end());
    EXPECT_EQ(pc1.size(), 56u);
    for (int n : pc1) EXPECT_NE(n % 8, 7) << "PC-1 reads parity bit " << n;

    std::set<int> pc2(kDesPc2.begin(), kDesPc2.end());
    EXPECT_EQ(pc2.size(), 48u);
    EXPECT_LT(*pc2.rbegin(), 56);
    for (int i = 0; i < 24; ++i) EXPECT_LT(kDesPc2[i], 28) << "the first 24 subkey bits come from C";
    for (int i = 24; i < 48; ++i) EXPECT_GE(kDesPc2[i], 28) << "the last 24 subkey bits come from D";

    // Each E window is four bits of the half with one neighbour on each side.
    for (int j = 0; j < 8; ++j) {
        // Adding 32 before the remainder wraps both ends: window 0 starts at bit 31, and window 7
        // ends at (28 + 5 - 1 + 32) % 32 = 0.
        for (int t = 0; t < 6; ++t) EXPECT_EQ(kDesE[6 * j + t], (4 * j + t - 1 + 32) % 32) << "E window " << j;
    }

    for (int j = 0; j < 8; ++j) {
        for (int row = 0; row < 4; ++row) {
            std::set<int> values;
            // Rebuilds the raw six-bit index from row and column: the row's high bit becomes bit
            // 5, its low bit bit 0, and the column goes between. Row 2, column 3 gives 32 + 6 =
            // 38.
            for (int col = 0; col < 16; ++col) values.insert(kDesSBoxes[j][(row & 2) << 4 | col << 1 | (row & 1)]);
            EXPECT_EQ(values.size(), 16u) << "S" << j + 1 << " row " << row << " is no permutation of 0-15";
            EXPECT_EQ(*values.rbegin(), 15);
        }
    }
}

// Decryption round r must use the subkey of encryption round 17 - r: right by
// the one amount is left by the other.
TEST(DesTables, ShiftTablesWalkTheSameSubkeysBothWays)
{
    // Entry 0 stays zero as the state before round 1, so that entry r is the total rotation after
    // round r.
    std::array<int, 17> right{};
    std::array<int, 17> left{};
    for (int r = 1; r <= 16; ++r) {
        right[r] = right[r - 1] + kDesEncryptShifts[r - 1];
        left[r] = left[r - 1] + kDesDecryptShifts[r - 1];
    }
    EXPECT_EQ(right[16], 28);
    // For r = 2, encryption round 15 has turned right by 27 and decryption round 2 left by 1,
    // which together make a full turn.
    for (int r = 1; r <= 16; ++r) EXPECT_EQ((right[17 - r] + left[r]) % 28, 0) << "decryption round " << r;
}

TEST(DesTables, SpTableIsEachSBoxFollowedByP)
{
    for (int j = 0; j < 8; ++j) {
        // The table has 256 entries per box though only six bits count, so the top two bits of an
        // index byte must make no difference.
        for (int v = 0; v < 256; ++v) {
            std::uint8_t s[4] = {};
            const std::uint8_t entry = kDesSBoxes[j][v & 63];
            DesCopyBits(s, 4 * j, &entry, 4, 4);
            std::uint8_t f[4] = {};
            DesPermuteInto(s, f, kDesP.data(), 32);
            const auto p = std::uint32_t(Bits(f, 0, 32));
            // Entries are stored rotated left by one bit. For box 1 and input 0 the S-box gives
            // 14, P spreads that to 0x00808200, and the rotation makes it 0x01010400, the value
            // checked above.
            EXPECT_EQ(kDesSp[j][v], p << 1 | p >> 31) << "S" << j + 1 << " input " << v;
        }
    }
}

// ---- Key schedule ----

// Decryption's first round takes the halves unrotated, so its subkey is PC-2
// of PC-1 as it stands; the bits PC-2 leaves out meet it in the later rounds
// of SubkeysFollowTheReversedRotation.
TEST(DesKeySchedule, SetKeyAppliesPc1)
{
    ForRandomKeys(11, 500, [](const Bytes8& key, const Bytes8& desKey, std::mt19937&, int) {
        EXPECT_EQ(FastSubkey(KeyFor(key, Direction::Decrypt), 0), PlainSubkey(desKey, 0, 0));
    });
}

// Compares the stored subkeys with the plain form in both directions, and then with each other,
// since decryption must walk the encryption subkeys backwards.
TEST(DesKeySchedule, SubkeysFollowTheReversedRotation)
{
    ForRandomKeys(12, 200, [](const Bytes8& key, const Bytes8& desKey, std::mt19937&, int) {
        const DesKey enc = KeyFor(key, Direction::Encrypt);
        const DesKey dec = KeyFor(key, Direction::Decrypt);
        for (int r = 0; r < 16; ++r) {
            EXPECT_EQ(FastSubkey(enc, r), PlainSubkey(desKey, kEncryptRightBy[r], 0)) << "encryption round " << r + 1;
            EXPECT_EQ(FastSubkey(dec, r), PlainSubkey(desKey, 0, kDecryptLeftBy[r])) << "decryption round " << r + 1;
            EXPECT_EQ(FastSubkey(dec, r), FastSubkey(enc, 15 - r)) << "decryption round " << r + 1;
        }
        // Rounds 1, 8, 15 and 16 meet the FIPS 46 subkeys K15, K8, K1 and K16.
        EXPECT_EQ(FastSubkey(enc, 0), PlainSubkey(desKey, 0, kFipsLeftBy[14]));
        // Right by 14 is left by 14 in a half of 28 bits, so round 8 has the FIPS 46 subkey for
        // whatever key is used. Round 16 does too, after a full turn.
        EXPECT_EQ(FastSubkey(enc, 7), PlainSubkey(desKey, 0, kFipsLeftBy[7]));
        EXPECT_EQ(FastSubkey(enc, 14), PlainSubkey(desKey, 0, kFipsLeftBy[0]));
        EXPECT_EQ(FastSubkey(enc, 15), PlainSubkey(desKey, 0, kFipsLeftBy[15]));
    });
}

TEST(DesKeySchedule, ParityBitsAreIgnored)
{
    ForRandomKeys(13, 200, [](const Bytes8& key, const Bytes8&, std::mt19937& rng, int) {
        Bytes8 other = key;
        // Bit i of flips decides whether the lowest bit of key byte i, its parity bit, is
        // inverted. Setting bit 0 ensures that at least byte 0 differs, so the two keys are never
        // equal.
        const std::uint8_t flips = std::uint8_t(rng() | 1);
        for (int i = 0; i < 8; ++i) other[i] ^= flips >> i & 1;
        for (Direction direction : {Direction::Encrypt, Direction::Decrypt})
            EXPECT_EQ(KeyFor(key, direction).subkeys, KeyFor(other, direction).subkeys);
        const Bytes8 block = RandomBytes(rng);
        EXPECT_EQ(FastCrypt(key, block, Direction::Encrypt), FastCrypt(other, block, Direction::Encrypt));
        EXPECT_EQ(FastCrypt(key, block, Direction::Decrypt), FastCrypt(other, block, Direction::Decrypt));
    });
}

// ---- Block transform ----

TEST(DesBlock, FastFormEqualsPlainForm)
{
    ForRandomKeys(21, 3000, [](const Bytes8& key, const Bytes8& desKey, std::mt19937& rng, int n) {
        const Bytes8 block = RandomBytes(rng);
        const Bytes8 enc = FastCrypt(key, block, Direction::Encrypt);
        ASSERT_EQ(enc, PlainCryptBlock(block, desKey, Direction::Encrypt)) << "encrypt, case " << n;
        ASSERT_EQ(FastCrypt(key, block, Direction::Decrypt), PlainCryptBlock(block, desKey, Direction::Decrypt))
            << "decrypt, case " << n;
        // Decrypts the ciphertext itself; the comparison before it decrypts a random block and
        // would not show that the directions undo each other.
        ASSERT_EQ(FastCrypt(key, enc, Direction::Decrypt), block) << "round trip, case " << n;
    });
}

#if ZARVELO_ORACLES
// ---- OpenSSL's FIPS 46 DES as oracle ----

// C and D of the plain form's key after PC-1.
std::pair<std::uint32_t, std::uint32_t> PlainHalves(const Bytes8& key)
{
    const Bytes8 desKey = PlainSetKey(key);
    return {std::uint32_t(Bits(desKey.data(), 0, 28)), std::uint32_t(Bits(desKey.data(), 28, 28))};
}

// These are the 28-bit halves for which left and right rotation agree. A constant half never
// changes, and an alternating one depends only on whether the amount is odd, which is the same
// both ways.
bool IsConstantOrAlternating(std::uint32_t half)
{
    return half == 0 || half == 0x0fffffff || half == 0x05555555 || half == 0x0aaaaaaa;
}

// Fetches the OpenSSL cipher once for the whole suite and shares it through cipher_. If the fetch
// fails, SetUp fails each test before its body can use the null pointer.
class DesOracle : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (test::LoadOpenSslLegacy()) cipher_ = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
    }

    static void TearDownTestSuite()
    {
        EVP_CIPHER_free(cipher_);
    }

    void SetUp() override { ASSERT_NE(cipher_, nullptr) << "OpenSSL offers no DES-ECB (legacy provider missing?)"; }

    static Bytes8 Fips46(const Bytes8& key, const Bytes8& in, Direction direction)
    {
        Bytes8 out{};
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int written = 0;
        // The chain stops at the first call that fails. Padding must be off: with it on, OpenSSL
        // holds back the last block when decrypting, and the single update would write nothing.
        const bool ok = ctx != nullptr &&
                        EVP_CipherInit_ex(ctx, cipher_, nullptr, key.data(), nullptr,
                                          direction == Direction::Encrypt ? 1 : 0) == 1 &&
                        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                        EVP_CipherUpdate(ctx, out.data(), &written, in.data(), int(in.size())) == 1;
        EVP_CIPHER_CTX_free(ctx);
        // A fatal assertion can't be used in a function that returns a value, so a failure is
        // recorded and the caller still gets a block to compare.
        EXPECT_TRUE(ok && written == 8) << "OpenSSL DES-ECB failed";
        return out;
    }

    static inline EVP_CIPHER* cipher_ = nullptr;
};

// The four weak and twelve semi-weak keys of DES.
const std::array<Bytes8, 16> kWeakKeys = {{
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
    {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
    {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1},
    {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E},
    {0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE},
    {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01},
    {0x1F, 0xE0, 0x1F, 0xE0, 0x0E, 0xF1, 0x0E, 0xF1},
    {0xE0, 0x1F, 0xE0, 0x1F, 0xF1, 0x0E, 0xF1, 0x0E},
    {0x01, 0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1},
    {0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1, 0x01},
    {0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E, 0xFE},
    {0xFE, 0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E},
    {0x01, 0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E},
    {0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E, 0x01},
    {0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE},
    {0xFE, 0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1},
}};

// With halves that rotate alike both ways, the reversed schedule must give the FIPS 46 subkeys in
// every round, and so the same blocks as OpenSSL.
TEST_F(DesOracle, WeakAndSemiWeakKeysGiveFips46)
{
    std::mt19937 rng(31);
    std::set<std::pair<std::uint32_t, std::uint32_t>> halves;
    for (const Bytes8& key : kWeakKeys) {
        const auto [c, d] = PlainHalves(key);
        ASSERT_TRUE(IsConstantOrAlternating(c) && IsConstantOrAlternating(d))
            << "not a weak or semi-weak key: " << test::ToHex(key.data(), key.size());
        halves.insert({c, d});

        const Bytes8 plain = PlainSetKey(key);
        const DesKey enc = KeyFor(key, Direction::Encrypt);
        const DesKey dec = KeyFor(key, Direction::Decrypt);
        for (int r = 0; r < 16; ++r) {
            EXPECT_EQ(FastSubkey(enc, r), PlainSubkey(plain, 0, kFipsLeftBy[r]));
            EXPECT_EQ(FastSubkey(dec, r), PlainSubkey(plain, 0, kFipsLeftBy[15 - r]));
        }

        for (int n = 0; n < 64; ++n) {
            const Bytes8 block = RandomBytes(rng);
            EXPECT_EQ(FastCrypt(key, block, Direction::Encrypt), Fips46(key, block, Direction::Encrypt))
                << test::ToHex(key.data(), key.size());
            EXPECT_EQ(FastCrypt(key, block, Direction::Decrypt), Fips46(key, block, Direction::Decrypt))
                << test::ToHex(key.data(), key.size());
        }
    }
    // Four possible patterns for C and four for D make 16 pairs, so 16 different pairs mean that
    // none is absent.
    EXPECT_EQ(halves.size(), 16u) << "the list misses a combination of constant and alternating halves";
}

TEST_F(DesOracle, OtherKeysAreNeitherFips46EncryptionNorDecryption)
{
    std::mt19937 rng(32);
    // C0 all zeros but D0 mixed is not enough for FIPS 46.
    const Bytes8 oneHalfZero = {0x0E, 0x02, 0x04, 0x08, 0x0C, 0x06, 0x0A, 0x00};
    ASSERT_EQ(PlainHalves(oneHalfZero).first, 0u);
    std::vector<Bytes8> keys = {oneHalfZero, {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1}};
    for (int n = 0; n < 100; ++n) keys.push_back(RandomBytes(rng));
    for (const Bytes8& key : keys) {
        const auto [c, d] = PlainHalves(key);
        ASSERT_FALSE(IsConstantOrAlternating(c) && IsConstantOrAlternating(d));
        const Bytes8 plain = PlainSetKey(key);
        const DesKey enc = KeyFor(key, Direction::Encrypt);
        bool differs = false;
        // One differing round is enough, and not all can differ: rounds 8 and 16 match FIPS 46 for
        // any key.
        for (int r = 0; r < 16; ++r) differs = differs || FastSubkey(enc, r) != PlainSubkey(plain, 0, kFipsLeftBy[r]);
        EXPECT_TRUE(differs) << test::ToHex(key.data(), key.size());

        const Bytes8 block = RandomBytes(rng);
        const Bytes8 ours = FastCrypt(key, block, Direction::Encrypt);
        EXPECT_NE(ours, Fips46(key, block, Direction::Encrypt)) << test::ToHex(key.data(), key.size());
        // Also rules out that the reversed rotation merely exchanges the two directions of
        // standard DES.
        EXPECT_NE(ours, Fips46(key, block, Direction::Decrypt)) << test::ToHex(key.data(), key.size());
        EXPECT_NE(FastCrypt(key, block, Direction::Decrypt), Fips46(key, block, Direction::Decrypt))
            << test::ToHex(key.data(), key.size());
    }
}

#endif  // ZARVELO_ORACLES

// ---- Known answers ----

TEST(DesVectors, KnownAnswers)
{
    // DesCryptBlock is given for both directions because KeyFor has already put the subkeys in the
    // order each needs.
    test::VecCipher des = test::DirectedBlockCipher<8>(
        "des.vec", KeyFor,
        DesCryptBlock, DesCryptBlock);
    // The plain form needs the key after PC-1, hence PlainSetKey before the block is processed.
    des.reference = [](const test::Bytes& key, const test::Bytes& in) {
        const Bytes8 out = PlainCryptBlock(test::Fixed<8>(in), PlainSetKey(test::Fixed<8>(key)), Direction::Encrypt);
        return test::Bytes(out.begin(), out.end());
    };
    test::CheckVecFile(des);
}

}  // namespace
}  // namespace zarvelo
