#include "recover/probe.h"

#include <algorithm>

#include "recover/content_filter.h"

namespace zarvelo::recover {

Probe MakeProbe(const Target& target, bool judging)
{
    Probe p;
    p.at.fill(Probe::kRoles);
    const std::uint64_t dataBlocks = target.DataBlocks();
    p.content = judging && dataBlocks >= kMinContentBytes / 8;
    auto add = [&](Probe::Role role, const Block64& cipher, const Block64& chain) {
        p.at[role] = p.count;
        p.role[p.count] = role;
        p.cipher[p.count] = cipher;
        p.chain[p.count] = chain;
        ++p.count;
    };
    add(Probe::kLength, LengthBlock(target), PaddedBlock(target));
    if (p.content) {
        add(Probe::kContent0, HeadBlock(target, 1), HeadBlock(target, 0));
        add(Probe::kContent1, HeadBlock(target, 2), HeadBlock(target, 1));
    }
    add(Probe::kStart, HeadBlock(target, 0), Block64{});
    if (p.content) {
        add(Probe::kContent2, HeadBlock(target, 3), HeadBlock(target, 2));
        add(Probe::kContent3, HeadBlock(target, 4), HeadBlock(target, 3));
    }
    return p;
}

std::uint8_t OpenBranches(const Probe& probe, const Block64* plain, std::size_t have, const TimeWindow& window,
                          std::uint8_t open, bool lengthTested)
{
    if (!probe.content) open &= std::uint8_t(~kContent);
    if (!lengthTested) {
        const Block64& l = plain[probe.at[Probe::kLength]];
        if (!OldProgramLength(l)) open &= std::uint8_t(~kOldProgram);
        if (!AnyWriterLength(l)) open &= std::uint8_t(~kContent);
    }

    auto has = [&](Probe::Role r) { return probe.at[r] < have; };
    if ((open & kOldProgram) && has(Probe::kStart) && !OldProgramStart(plain[probe.at[Probe::kStart]], window))
        open &= std::uint8_t(~kOldProgram);
    if ((open & kContent) && has(Probe::kContent1)) {
        // The content's first bytes, as far as they are decrypted.
        std::uint8_t start[kStartLongest];
        std::size_t size = 0;
        for (const Probe::Role r : {Probe::kContent0, Probe::kContent1, Probe::kContent2, Probe::kContent3}) {
            if (!has(r)) break;
            StoreBlock(start + size, plain[probe.at[r]]);
            size += 8;
        }
        if (!PlausibleStart({start, size})) open &= std::uint8_t(~kContent);
    }
    return open;
}

bool Rc4ContentOpen(const std::uint8_t* plain, std::size_t size)
{
    return size >= kStartShortest && PlausibleStart({plain, std::min(size, kStartLongest)});
}

}  // namespace zarvelo::recover
