#pragma once

// Measured limits of this host, for the benchmark's summary: the latency of
// a cipher round as a dependent chain (encryption cannot beat it, since CBC
// encryption chains every block to the one before), and the throughput of
// AVX-512 gathers (which bounds any gather path of Blowfish and LOKI91).

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zarvelo::bench {

// Seconds per clock cycle, from a chain of dependent additions (one cycle
// each on every x86 core of the last decade); nullopt off x86-64.
std::optional<double> MeasureCycleSeconds();

// One round's critical path of a block cipher, built from the round's own
// operations and tables: run(n) runs n rounds as one dependent chain.
struct RoundChain {
    std::string cipher;
    int rounds;  // per block
    std::function<void(long rounds)> run;
};

std::vector<RoundChain> RoundChains();

// Cycles per element of 16-lane gathers from an L1-resident table, eight
// independent gathers in flight; nullopt without AVX-512.
std::optional<double> MeasureGatherCycles(double cycleSeconds);

}  // namespace zarvelo::bench
