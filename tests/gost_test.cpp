#if ZARVELO_ORACLES
#include <botan/block_cipher.h>
#endif

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "ciphers/gost/gost.h"
#include "tests/test_support.h"
#include "tests/vec_file.h"

namespace zarvelo {
namespace {

using Key32 = std::array<std::uint8_t, 32>;
using Schedule = std::array<std::uint32_t, 32>;

// ---- Plain reference, written from the cipher's description ----

std::uint32_t RefSubstitute(std::uint32_t x)
{
    std::uint32_t y = 0;
    for (int k = 0; k < 8; ++k) {
        // Nibble k, counted from the low end, goes through row k and returns to its own position.
        // For x = 0xF0 only row 1 takes entry 15, which is 9, and the result is 0x1D467594.
        const unsigned nibble = (x >> (4 * k)) & 15;
        y |= std::uint32_t(GostSBox[k][nibble]) << (4 * k);
    }
    return y;
}

std::uint32_t RefRound(std::uint32_t x)
{
    const std::uint32_t s = RefSubstitute(x);
    // Rotation left by 11: the top 11 bits come back in at the bottom.
    return s << 11 | s >> 21;
}

Schedule RefSchedule(const Key32& key, Direction direction)
{
    std::array<std::uint32_t, 8> x;
    for (int j = 0; j < 8; ++j)
        x[j] = std::uint32_t(key[4 * j]) | std::uint32_t(key[4 * j + 1]) << 8 |
               std::uint32_t(key[4 * j + 2]) << 16 | std::uint32_t(key[4 * j + 3]) << 24;
    Schedule s;
    // Decryption walks the same order table from its end, so the round keys come out exactly
    // reversed.
    for (int i = 0; i < 32; ++i)
        s[i] = x[GostKeyOrder[direction == Direction::Encrypt ? i : 31 - i]];
    return s;
}

Block64 RefCrypt(const Schedule& schedule, Block64 block)
{
    // The half that enters the round function first is w[1], that is, bytes 4 to 7 of the block.
    std::uint32_t a = block.w[1], b = block.w[0];
    for (int i = 0; i < 32; ++i) {
        const std::uint32_t c = b ^ RefRound(a + schedule[i]);
        b = a;
        a = c;
    }
    // The newest half goes to w[0], which undoes the exchange made by the last step. This lets the
    // same loop, given the reversed schedule, start from the halves it needs to decrypt.
    return {{a, b}};
}

// ---- Helpers ----

GostKey SetKey(const Key32& bytes, Direction direction)
{
    GostKey key;
    GostSetKey(key, bytes, direction);
    return key;
}

Block64 Crypt(const GostKey& key, Block64 block)
{
    // The transform works in place; block is a copy, so callers keep their input for comparison.
    GostCryptBlock(key, block);
    return block;
}

Key32 RandomKey(std::mt19937& rng)
{
    Key32 key;
    for (auto& b : key) b = std::uint8_t(rng());
    return key;
}

// Braced initializers are evaluated left to right, so w[0] takes the first draw and the sequence
// is the same with every compiler.
Block64 RandomBlock(std::mt19937& rng) { return {{std::uint32_t(rng()), std::uint32_t(rng())}}; }

bool operator==(const Block64& x, const Block64& y) { return x.w[0] == y.w[0] && x.w[1] == y.w[1]; }

// ---- Tables ----

TEST(GostTables, CheckValuesAndShape)
{
    test::ExpectEntries("GostSBox[0]", GostSBox[0], {{0, 4}});
    test::ExpectEntries("GostSBox[3]", GostSBox[3], {{15, 3}});
    test::ExpectEntries("GostSBox[7]", GostSBox[7], {{1, 15}});
    // Every row of the set is a permutation of 0 to 15; a mistyped entry breaks that.
    for (const auto& row : GostSBox) {
        std::array<int, 16> seen{};
        for (auto v : row) {
            // Must stop the test on failure, since v is the index into seen on the next line.
            ASSERT_LT(v, 16);
            ++seen[v];
        }
        for (int c : seen) EXPECT_EQ(c, 1);
    }

    test::ExpectEntries("GostKeyOrder", GostKeyOrder, {{0, 0}, {23, 7}, {24, 7}, {31, 0}});
    // Each entry is a substituted byte, moved to its place, rotated left by 11 and shifted left by
    // 3. Table 0 at 0: 0xE4 << 14 = 0x00390000. Table 3 at 255: 0xCC in the top byte wraps round
    // to 0x660, and 0x660 << 3 = 0x3300.
    test::ExpectEntries("kGostStepTables[0]", kGostStepTables[0], {{0, 0x00390000}});
    test::ExpectEntries("kGostStepTables[1]", kGostStepTables[1], {{0, 0x1D400000}});
    test::ExpectEntries("kGostStepTables[3]", kGostStepTables[3], {{255, 0x00003300}});
}

TEST(GostTables, SubstituteTakesEntryOfEveryRow)
{
    // Entry 0 of K1..K8 is 4, 14, 5, 7, 6, 4, 13, 1; entry 15 is 3, 9, 11, 3, 2, 14, 12, 12.
    EXPECT_EQ(GostSubstitute(0), 0x1D4675E4u);
    EXPECT_EQ(GostSubstitute(0xFFFFFFFFu), 0xCCE23B93u);
    std::mt19937 rng(7);
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t x = rng();
        ASSERT_EQ(GostSubstitute(x), RefSubstitute(x)) << std::hex << x;
    }
}

TEST(GostTables, StepTablesComposeRoundFunction)
{
    std::mt19937 rng(11);
    for (int i = 0; i < 5000; ++i) {
        // The first 256 inputs repeat one byte in all four positions, 0x2A giving 0x2A2A2A2A, so
        // every entry of the four tables is used at least once.
        const std::uint32_t x = i < 256 ? std::uint32_t(i) * 0x01010101u : std::uint32_t(rng());
        const std::uint64_t f8 = kGostStepTables[0][x & 0xFF] ^ kGostStepTables[1][(x >> 8) & 0xFF] ^
                                 kGostStepTables[2][(x >> 16) & 0xFF] ^ kGostStepTables[3][x >> 24];
        // The comparison is 64 bits wide because the shift by 3 moves the top bits of the round
        // value past bit 31.
        ASSERT_EQ(f8, std::uint64_t(RefRound(x)) << 3) << std::hex << x;
    }
}

// ---- Key setup ----

TEST(GostSetKey, SchedulesOfBothDirections)
{
    Key32 bytes;
    for (int i = 0; i < 32; ++i) bytes[i] = std::uint8_t(i);
    // Key word Xj is bytes 4j..4j+3 little-endian: X0 = 0x03020100, X7 = 0x1F1E1D1C.
    auto word = [](int j) { return 0x03020100u + 0x04040404u * std::uint32_t(j); };
    // Both orders are written out instead of being taken from GostKeyOrder. RefSchedule reads that
    // table, so comparing with it alone would not reveal a wrong entry.
    const int encryptOrder[32] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7,
                                  0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
    const int decryptOrder[32] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0,
                                  7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0};
    const GostKey enc = SetKey(bytes, Direction::Encrypt);
    const GostKey dec = SetKey(bytes, Direction::Decrypt);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(enc.schedule[i], word(encryptOrder[i])) << "step " << i;
        EXPECT_EQ(dec.schedule[i], word(decryptOrder[i])) << "step " << i;
    }
}

TEST(GostSetKey, EqualKeyWordsMakeTheCipherAnInvolution)
{
    Key32 bytes;
    // The multiplication binds before the XOR, so each word has the bytes A5, B4, 87, 96 and all
    // eight key words are 0x9687B4A5. Their order then makes no difference, and encrypting twice
    // gives the block back.
    for (int i = 0; i < 32; ++i) bytes[i] = std::uint8_t(0xA5 ^ (i % 4) * 0x11);
    const GostKey enc = SetKey(bytes, Direction::Encrypt);
    const GostKey dec = SetKey(bytes, Direction::Decrypt);
    EXPECT_EQ(enc.schedule, dec.schedule);
    std::mt19937 rng(3);
    for (int i = 0; i < 100; ++i) {
        const Block64 x = RandomBlock(rng);
        const Block64 y = Crypt(enc, x);
        EXPECT_FALSE(y == x);
        EXPECT_TRUE(Crypt(enc, y) == x);
    }
}

// ---- Block transform ----

TEST(GostCryptBlock, MatchesReferenceAndInverts)
{
    std::mt19937 rng(2024);
    for (int i = 0; i < 2000; ++i) {
        const Key32 bytes = RandomKey(rng);
        const GostKey enc = SetKey(bytes, Direction::Encrypt);
        const GostKey dec = SetKey(bytes, Direction::Decrypt);
        const Block64 x = RandomBlock(rng);
        const Block64 y = Crypt(enc, x);
        ASSERT_TRUE(y == RefCrypt(RefSchedule(bytes, Direction::Encrypt), x)) << "case " << i;
        ASSERT_TRUE(Crypt(dec, x) == RefCrypt(RefSchedule(bytes, Direction::Decrypt), x)) << "case " << i;
        ASSERT_TRUE(Crypt(dec, y) == x) << "case " << i;
    }
}

#if ZARVELO_ORACLES
// Published GOST software loads N1 from bytes 0-3; these files keep it in bytes
// 4-7, so it agrees only with the two 4-byte halves exchanged before and after.
TEST(GostCryptBlock, AgreesWithBotanOnlyWithHalvesExchanged)
{
    auto botan = Botan::BlockCipher::create_or_throw("GOST-28147-89(R3411_94_TestParam)");
    std::mt19937 rng(5830);
    for (int i = 0; i < 200; ++i) {
        const Key32 bytes = RandomKey(rng);
        botan->set_key(bytes.data(), bytes.size());
        std::array<std::uint8_t, 8> in;
        for (auto& b : in) b = std::uint8_t(rng());

        std::array<std::uint8_t, 8> ours, exchanged, theirs, direct;
        Block64 block = LoadBlock(in.data());
        GostCryptBlock(SetKey(bytes, Direction::Encrypt), block);
        StoreBlock(ours.data(), block);

        for (int k = 0; k < 8; ++k) exchanged[k] = in[k ^ 4];
        botan->encrypt(exchanged.data(), theirs.data());
        for (int k = 0; k < 8; ++k) exchanged[k] = theirs[k ^ 4];
        EXPECT_EQ(exchanged, ours) << "case " << i;

        botan->encrypt(in.data(), direct.data());
        EXPECT_NE(direct, ours) << "case " << i;
    }
}

#endif  // ZARVELO_ORACLES

TEST(GostCryptBlock, KnownAnswers)
{
    // GostCryptBlock is given for both directions, because SetKey already puts the direction into
    // the schedule.
    test::VecCipher gost = test::DirectedBlockCipher<32>("gost.vec", SetKey, GostCryptBlock, GostCryptBlock);
    gost.reference = test::BlockTransform(
        [](const test::Bytes& key) { return RefSchedule(test::Fixed<32>(key), Direction::Encrypt); },
        [](const Schedule& schedule, Block64& b) { b = RefCrypt(schedule, b); });
    test::CheckVecFile(gost);
}

}  // namespace
}  // namespace zarvelo
