// The page's module in node beside the native build at the portable level
// (ZARVELO_CPU=portable: the scalar code that every machine runs), in one
// run: the same whole run through the core, one thread, over a source in
// memory whose output is dropped, per algorithm and direction.
//
//   web_bench [--web=BUILD_DIR] [--web-scalar=BUILD_DIR] [benchmark options]
//
// BUILD_DIR (build/web) holds scripts/web's zarvelo.js and zarvelo.wasm;
// node on PATH runs bench/web_bench.mjs, which times the module's own runs
// (fed in here as manual time, without node's start). --web-scalar adds the
// rows of a module built without WebAssembly's vectors
// (-DZARVELO_WASM_SIMD=OFF). Rows: native_portable/ALG/DIR, wasm_node/ALG/DIR
// and wasm_node_scalar/ALG/DIR, MB/s.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/collecting_reporter.h"
#include "core/container/cpu_levels.h"
#include "core/files/served_file_layer.h"
#include "core/run/run.h"

namespace zarvelo {
namespace {

constexpr std::size_t kBytes = 16 << 20;
constexpr int kWasmRuns = 5;
constexpr const char* kKey = "Grüße aus Köln";

std::string webDir = "build/web";
std::string webScalarDir;  // none: no such rows
std::string scriptPath;  // bench/web_bench.mjs
std::string workDir;

// The source in memory, the target dropped: what the page's worker does
// but for the copies, which the module's rows pay on the script side.
class MemoryRun final : public ServedFileLayer {
public:
    explicit MemoryRun(const std::vector<std::uint8_t>& source)
        : ServedFileLayer(std::uint64_t(source.size())), source_(source)
    {
    }
    bool keep = false;
    std::vector<std::uint8_t> kept;  // the target, when `keep`

protected:
    ssize_t ReadSource(void* buffer, std::size_t size) override
    {
        const std::size_t n = std::min(size, source_.size() - read_);
        std::memcpy(buffer, source_.data() + read_, n);
        read_ += n;
        return ssize_t(n);
    }
    ssize_t WriteTarget(const void* buffer, std::size_t size) override
    {
        if (keep) kept.insert(kept.end(), static_cast<const std::uint8_t*>(buffer),
                              static_cast<const std::uint8_t*>(buffer) + size);
        return ssize_t(size);
    }

private:
    const std::vector<std::uint8_t>& source_;
    std::size_t read_ = 0;
};

// The page's run: the key as typed, no threads.
bool Run(Algorithm a, Direction d, MemoryRun& files)
{
    RunRequest request;
    request.direction = d;
    request.algorithm = a;
    request.source = ServedFileLayer::Source("in");
    request.target = ServedFileLayer::Target("out");
    RunKey key(TypedKey(kKey));
    request.key = &key;
    TransformOptions options;
    options.files = &files;
    options.useThreads = false;
    return ExecuteRun(request, options).Succeeded();
}

struct Sources {
    std::vector<std::uint8_t> plain;
    std::vector<std::uint8_t> encrypted[kAllAlgorithms.size()];
    std::string files[kAllAlgorithms.size()][2];  // on disk for node, per direction
};

Sources& TheSources()
{
    static Sources s = [] {
        Sources s;
        s.plain.resize(kBytes);
        std::mt19937 random(1);
        for (auto& b : s.plain) b = std::uint8_t(random());
        const std::string plainFile = workDir + "/plain";
        FILE* f = std::fopen(plainFile.c_str(), "wb");
        std::fwrite(s.plain.data(), 1, s.plain.size(), f);
        std::fclose(f);
        for (std::size_t i = 0; i < kAllAlgorithms.size(); ++i) {
            MemoryRun files(s.plain);
            files.keep = true;
            if (!Run(kAllAlgorithms[i], Direction::Encrypt, files)) std::abort();
            s.encrypted[i] = std::move(files.kept);
            s.files[i][0] = plainFile;
            s.files[i][1] = workDir + "/box" + std::to_string(i);
            f = std::fopen(s.files[i][1].c_str(), "wb");
            std::fwrite(s.encrypted[i].data(), 1, s.encrypted[i].size(), f);
            std::fclose(f);
        }
        return s;
    }();
    return s;
}

void Native(benchmark::State& state, std::size_t i, Direction d)
{
    const auto& source = d == Direction::Encrypt ? TheSources().plain : TheSources().encrypted[i];
    for (auto _ : state) {
        MemoryRun files(source);
        if (!Run(kAllAlgorithms[i], d, files)) {
            state.SkipWithError("the run failed");
            return;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
}

// The seconds of kWasmRuns runs of the module, timed by itself in node.
std::vector<double> WasmSeconds(const std::string& dir, std::size_t i, Direction d, std::string& error)
{
    const std::string source = TheSources().files[i][d == Direction::Encrypt ? 0 : 1];
    std::string command = "node '" + scriptPath + "' '" + dir + "' " +
                          (d == Direction::Encrypt ? "encrypt " : "decrypt ") + std::to_string(i) + " '" + kKey +
                          "' '" + source + "' " + std::to_string(kWasmRuns);
    FILE* out = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    for (std::size_t n; out && (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
    const int status = out ? ::pclose(out) : -1;
    std::vector<double> seconds;
    if (status != 0) {
        error = "node failed: " + command;
        return seconds;
    }
    for (const char* p = text.c_str(); *p;) {
        char* end;
        const double s = std::strtod(p + 1, &end);
        if (end == p + 1) break;
        seconds.push_back(s);
        p = end;
    }
    if (seconds.size() != kWasmRuns) error = "node gave no timings: " + text;
    return seconds;
}

void Wasm(benchmark::State& state, const std::string* dir, std::size_t i, Direction d)
{
    std::string error;
    const std::vector<double> seconds = WasmSeconds(*dir, i, d, error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::size_t k = 0;
    for (auto _ : state) state.SetIterationTime(seconds[k++ % seconds.size()]);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
}

}  // namespace
}  // namespace zarvelo

int main(int argc, char** argv)
{
    using namespace zarvelo;
    // The portable level for the native rows, before any cipher chooses.
    ::setenv(CpuLevelVariable(), "portable", 1);
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--web=", 6) == 0)
            webDir = argv[i] + 6;
        else if (std::strncmp(argv[i], "--web-scalar=", 13) == 0)
            webScalarDir = argv[i] + 13;
        else
            rest.push_back(argv[i]);
    }
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 2;
    scriptPath = std::string(ZARVELO_SOURCE_DIR) + "/bench/web_bench.mjs";
    char dir[] = "/tmp/zarvelo-web-bench-XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    workDir = dir;

    for (std::size_t i = 0; i < kAllAlgorithms.size(); ++i) {
        for (const Direction d : {Direction::Decrypt, Direction::Encrypt}) {
            const std::string row = std::string(AlgorithmName(kAllAlgorithms[i])) +
                                    (d == Direction::Encrypt ? "/encrypt" : "/decrypt");
            benchmark::RegisterBenchmark(("native_portable/" + row).c_str(), Native, i, d)->Unit(benchmark::kMillisecond);
            for (const auto& [name, dir] : {std::pair{"wasm_node/", &webDir}, {"wasm_node_scalar/", &webScalarDir}}) {
                if (dir->empty()) continue;
                benchmark::RegisterBenchmark((name + row).c_str(), Wasm, dir, i, d)
                    ->UseManualTime()
                    ->Iterations(kWasmRuns)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    bench::CollectingReporter reporter("bytes_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nMB/s, 16 MiB through the page's run, one thread (native at level portable):\n");
    std::printf("%-9s %-8s %10s %10s %8s %12s\n", "cipher", "", "native", "wasm", "wasm/nat", "wasm scalar");
    for (Algorithm a : kAllAlgorithms) {
        for (const char* d : {"decrypt", "encrypt"}) {
            const std::string row = std::string(AlgorithmName(a)) + "/" + d;
            const auto native = reporter.Rate("native_portable/" + row);
            const auto wasm = reporter.Rate("wasm_node/" + row);
            if (!native || !wasm) continue;
            const auto scalar = reporter.Rate("wasm_node_scalar/" + row);
            char scalarText[16] = "-";
            if (scalar) std::snprintf(scalarText, sizeof scalarText, "%.1f", *scalar / 1e6);
            std::printf("%-9s %-8s %10.1f %10.1f %8.2f %12s\n", std::string(AlgorithmName(a)).c_str(), d,
                        *native / 1e6, *wasm / 1e6, *wasm / *native, scalarText);
        }
    }
    for (std::size_t i = 0; i < kAllAlgorithms.size(); ++i) {
        ::unlink(TheSources().files[i][1].c_str());
    }
    ::unlink((workDir + "/plain").c_str());
    ::rmdir(workDir.c_str());
    benchmark::Shutdown();
    return 0;
}
