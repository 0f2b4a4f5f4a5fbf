// How often the judge of `identify` and `decrypt -a auto` takes a wrong key
// for a right one: every (file, wrong key) pair is a random file decrypted
// with a random key by every algorithm its size allows, which gives random
// bytes, as a wrong key does. A pair counts as false when any algorithm's
// output is recognised; the counts by kind say which rule let it through.
// The pairs follow from the seed alone, so two builds of the judge can be
// set against each other on the same pairs.
//
//   identify_false_rate [PAIRS [SEED [THREADS [LARGEST]]]]
//
// Defaults: 10^6 pairs, seed 1, all cores, files up to a whole prefix of
// kIdentifyRead bytes. Sizes are log-uniform from 16 bytes to LARGEST, keys
// 1 to 16 printable bytes.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/identify/identify.h"

namespace {

struct Pair {
    std::vector<std::uint8_t> file;
    std::string key;
};

Pair MakePair(std::uint64_t seed, std::uint64_t index, std::size_t largest)
{
    std::mt19937_64 r(seed * 0x9E3779B97F4A7C15ull + index);
    const double logSize =
        std::log(16.0) + (std::log(double(largest)) - std::log(16.0)) * double(r() >> 11) / double(1ull << 53);
    Pair p;
    p.file.resize(std::size_t(std::exp(logSize)));
    for (auto& b : p.file) b = std::uint8_t(r());
    p.key.resize(1 + r() % 16);
    for (auto& c : p.key) c = char(0x21 + r() % 94);
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::uint64_t pairs = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const unsigned threads = argc > 3 ? unsigned(std::atoi(argv[3])) : std::thread::hardware_concurrency();
    const std::size_t largest = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : zarvelo::kIdentifyRead;

    std::atomic<std::uint64_t> next{0};
    std::mutex mutex;
    std::uint64_t falsePairs = 0;
    std::map<std::string, std::uint64_t> byKind;
    std::vector<std::string> examples;
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::max(1u, threads); ++t) {
        workers.emplace_back([&] {
            zarvelo::ContentJudge judge;
            if (!judge.Ready()) std::abort();
            for (std::uint64_t i; (i = next++) < pairs;) {
                const Pair p = MakePair(seed, i, largest);
                const bool whole = p.file.size() < zarvelo::kIdentifyRead;
                const auto found = zarvelo::IdentifyAlgorithms(
                    p.file, whole, zarvelo::PossibleAlgorithms(p.file.size()), p.key, judge);
                if (found.empty()) continue;
                std::lock_guard lock(mutex);
                ++falsePairs;
                for (const auto& c : found) {
                    const std::string kind = c.kind.mime.substr(0, c.kind.mime.find(';'));
                    ++byKind[kind];
                    if (examples.size() < 20)
                        examples.push_back("pair " + std::to_string(i) + " (" + std::to_string(p.file.size()) +
                                           " bytes): " + std::string(zarvelo::AlgorithmName(c.algorithm)) + " – " +
                                           c.kind.description);
                }
            }
        });
    }
    for (auto& w : workers) w.join();

    std::printf("%llu pairs (seed %llu, 16 to %zu bytes): %llu false, a rate of %.3g\n", (unsigned long long)pairs,
                (unsigned long long)seed, largest, (unsigned long long)falsePairs, double(falsePairs) / double(pairs));
    for (const auto& [kind, n] : byKind) std::printf("  %-28s %llu\n", kind.c_str(), (unsigned long long)n);
    for (const auto& e : examples) std::printf("  %s\n", e.c_str());
    return 0;
}
