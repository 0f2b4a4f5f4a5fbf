#pragma once

// The test of a candidate key against one container: which of its blocks
// are decrypted, in which order, and what their plaintext must look like.
//
// Every writer of the format leaves bit 3 of the length block's word 1
// clear. The old program took its random values from the C library's rand()
// (0 to 32767, seeded with the time): in its containers the length block's
// word 0 and bits 15 to 31 of word 1 are zero as well, and the start block
// holds the time T and the first rand() after srand(T). One block
// decryption of the length block tests 35 bits, the start block 32 more.
// Other writers (ours takes the operating system's random bytes) leave only
// the bit 3 and the time, so there the content must tell: its first bytes
// pass PlausibleStart, and a survivor goes on to the judge of `identify`.

#include <array>
#include <cstddef>
#include <cstdint>

#include "ciphers/block64.h"
#include "recover/target.h"
#include "recover/time_window.h"

namespace zarvelo::recover {

// The blocks of a target as the tests decrypt them.
inline Block64 PaddedBlock(const Target& t) { return LoadBlock(t.tail.data()); }
inline Block64 LengthBlock(const Target& t) { return LoadBlock(t.tail.data() + 8); }
inline Block64 HeadBlock(const Target& t, std::size_t i) { return LoadBlock(t.head.data() + 8 * i); }

// The first rand() of the old program's C library after srand(seed).
constexpr std::uint32_t OldProgramFirstRand(std::uint32_t seed) { return ((seed * 214013u + 2531011u) >> 16) & 0x7FFF; }

// The length block L as the old program writes it: bits 0 to 2 of word 1
// the count, everything else but rand()'s bits 4 to 14 of word 1 and its 0
// to 14 of word 0 zero.
constexpr bool OldProgramLength(const Block64& l) { return (l.w[0] & 0xFFFF8000u) == 0 && (l.w[1] & 0xFFFF8008u) == 0; }
constexpr bool AnyWriterLength(const Block64& l) { return (l.w[1] & 8u) == 0; }

// The start block V = (T, R): T within the window and R the first rand()
// after srand(T). The old program called time() twice, once for srand and
// once for T, so the seed may be T - 1 where the second ticked in between.
constexpr bool OldProgramStart(const Block64& v, const TimeWindow& window)
{
    const std::uint32_t t = v.w[0];
    return t >= window.earliest && t <= window.latest &&
           (v.w[1] == OldProgramFirstRand(t) || v.w[1] == OldProgramFirstRand(t - 1));
}

// What a candidate may still be, as the blocks decrypted so far tell.
enum Branch : std::uint8_t {
    kNoBranch = 0,
    kOldProgram = 1,  // a container of the old program's, by its structure
    kContent = 2,     // any writer's, if the judge recognises the content
};

// The blocks of a container that a candidate is decrypted on, in the order
// the search decrypts them: the length block first (every writer's bit 3,
// and the old program's 35 bits), then the content's first two blocks, the
// start block, and two more of content. Where the content is too short to
// judge (under kMinContentBytes), or no judge is there, the content blocks
// are left out.
struct Probe {
    enum Role : std::uint8_t { kLength, kContent0, kContent1, kStart, kContent2, kContent3, kRoles };

    std::array<Block64, kRoles> cipher{};  // what is decrypted
    std::array<Block64, kRoles> chain{};   // what the decryption is XORed with
    std::array<Role, kRoles> role{};       // the role of each block in order
    std::size_t count = 0;                 // the blocks there are
    bool content = false;

    // The position of a role among the blocks, or kRoles where it is left out.
    std::array<std::size_t, kRoles> at{};
};

// The probe of a container under a block cipher; `judging` whether the
// content branch is open (a judge is there). The target holds a container
// of 24 bytes at least.
Probe MakeProbe(const Target& target, bool judging);

// The branches still open after the first `have` blocks of the probe,
// decrypted and chained into `plain`, of those in `open`. Where the length
// block's verdicts came from elsewhere (DES tests its bits where the
// bitsliced form holds them) `lengthTested` says so, and plain[0] is not read.
std::uint8_t OpenBranches(const Probe& probe, const Block64* plain, std::size_t have, const TimeWindow& window,
                          std::uint8_t open = kOldProgram | kContent, bool lengthTested = false);

// RC4 content: `plain` holds the first bytes (up to kStartLongest) of the
// keystream XOR the file.
bool Rc4ContentOpen(const std::uint8_t* plain, std::size_t size);

}  // namespace zarvelo::recover
