// How often the key search takes a wrong key for the right one: searches
// of a mask's first N keys (default 10^8) against containers of random
// bytes, with the content check on, under each algorithm; every key the
// search reports is a false one. Not a test of the suite: it takes minutes.
//
//   false_keys [N] [ALGORITHM...]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/files/worker_pool.h"
#include "recover/search.h"

int main(int argc, char** argv)
{
    using namespace zarvelo;
    using namespace zarvelo::recover;
    const std::uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100'000'000;
    std::vector<Algorithm> algorithms;
    for (int i = 2; i < argc; ++i)
        if (const auto a = AlgorithmFromName(argv[i])) algorithms.push_back(*a);
    if (algorithms.empty()) algorithms.assign(kAllAlgorithms.begin(), kAllAlgorithms.end());
    if (!LibmagicContentCheck()) std::printf("built without libmagic: the old program's structure alone\n");

    std::string error;
    const auto mask = ParseMask("?a?a?a?a?a?a", error);
    std::mt19937 rng(2028);
    int failures = 0;
    for (const Algorithm a : algorithms) {
        // Four files of different sizes: content of 64 bytes, of 4 KiB, and more.
        SearchRequest r;
        for (const std::size_t size : {88u, 4120u, 20000u, 70000u}) {
            std::vector<std::uint8_t> bytes(size);
            for (auto& b : bytes) b = std::uint8_t(rng());
            Target t = TargetOf(std::to_string(size) + " bytes", bytes);
            t.algorithms = {a};
            r.targets.push_back(t);
        }
        r.mask = &*mask;
        r.part = {1, mask->Size() / n};
        r.threads = DefaultThreads();
        r.window = TimeWindowFromNow();
        r.content = LibmagicContentCheck();
        const auto start = std::chrono::steady_clock::now();
        const SearchOutcome o = RunSearch(r);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-8s %12llu keys x %zu files, %zu false keys found, %.1f s\n",
                    std::string(AlgorithmName(a)).c_str(), static_cast<unsigned long long>(o.tried), r.targets.size(),
                    o.found.size(), seconds);
        for (const FoundKey& f : o.found) std::printf("  %s: a false key\n", r.targets[f.target].name.c_str());
        failures += int(o.found.size());
    }
    return failures == 0 ? 0 : 1;
}
