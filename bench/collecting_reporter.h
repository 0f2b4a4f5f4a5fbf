#pragma once

// The console's table of a benchmark run, and beside it the rates of each
// row kept for the summary that the benchmarks print after it.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zarvelo::bench {

class CollectingReporter : public benchmark::ConsoleReporter {
public:
    // `counter`: the rate kept, "bytes_per_second" or "items_per_second".
    // A reporter of our own is not told the colour flag; colour only on a
    // terminal.
    explicit CollectingReporter(std::string counter)
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), counter_(std::move(counter))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            auto it = run.counters.find(counter_);
            if (it == run.counters.end()) continue;
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration)
                iterations_[name].push_back(it->second.value);
            else if (run.aggregate_name == "median")
                medians_[name] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The row's rate: the median of its repetitions.
    std::optional<double> Rate(const std::string& name) const
    {
        if (auto m = medians_.find(name); m != medians_.end()) return m->second;
        auto it = iterations_.find(name);
        if (it == iterations_.end() || it->second.empty()) return std::nullopt;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    std::size_t Repetitions(const std::string& name) const
    {
        auto it = iterations_.find(name);
        return it == iterations_.end() ? 0 : it->second.size();
    }

private:
    std::string counter_;
    std::map<std::string, std::vector<double>> iterations_;
    std::map<std::string, double> medians_;
};

}  // namespace zarvelo::bench
