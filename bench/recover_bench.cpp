// The key search's speed: candidates per second for each algorithm, on one
// thread and on all, beside the anchors it is judged against, all in one
// run. The anchors: our single-key decryption of many blocks (the vector
// paths), the key schedules that bound Blowfish and RC4, and John the
// Ripper's bitsliced DES (Debian's john, its own --test benchmark: 25 DES
// encryptions per descrypt candidate).
//
// Each search row runs the real search over slices of a large mask against
// a container made with a key outside it, so that every candidate is
// tested and none found. "structure" rows search as a build without
// libmagic does (the old program's traces alone); "content" rows also
// test the content's start of every candidate, for other writers' files.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/collecting_reporter.h"
#include "ciphers/blowfish/blowfish.h"
#include "ciphers/des/des.h"
#include "ciphers/gost/gost.h"
#include "ciphers/idea/idea.h"
#include "ciphers/loki91/loki91.h"
#include "ciphers/rc4/rc4.h"
#include "core/key/fold_key.h"
#include "core/files/worker_pool.h"
#include "recover/search.h"

extern char** environ;

namespace {

using namespace zarvelo;
using namespace zarvelo::recover;

// A container of 4 KiB of random content; what it holds does not matter to
// a wrong key, which decrypts it to random bytes either way.
std::vector<std::uint8_t> RandomBytes(std::size_t n, std::uint32_t seed)
{
    std::vector<std::uint8_t> b(n);
    std::uint32_t x = seed;
    for (auto& c : b) {
        x = x * 1664525u + 1013904223u;
        c = std::uint8_t(x >> 24);
    }
    return b;
}

// The mask whose slices the rows search: 95^6 keys of six printable
// characters, far more than any run tries.
const Mask& SearchMask()
{
    static const Mask mask = [] {
        std::string error;
        return *ParseMask("?a?a?a?a?a?a", error);
    }();
    return mask;
}

// Candidates per slice and thread: some tens of milliseconds of work.
std::uint64_t SliceOf(Algorithm a)
{
    switch (a) {
    case Algorithm::Blowfish: return 1 << 11;
    case Algorithm::RC4: return 1 << 17;
    case Algorithm::IDEA: return 1 << 18;
    default: return 1 << 19;
    }
}

void SearchRow(benchmark::State& state, Algorithm a, bool content, unsigned threads)
{
    SearchRequest r;
    Target t = TargetOf("bench", RandomBytes(4096 + 24, 11 + unsigned(a)));
    t.algorithms = {a};
    r.targets = {t};
    r.mask = &SearchMask();
    r.threads = threads;
    r.window = TimeWindowFromNow();
    if (content) r.content = LibmagicContentCheck();
    const std::uint64_t slice = SliceOf(a) * threads;
    const std::uint64_t slices = SearchMask().Size() / slice;
    std::uint64_t next = 1;
    std::uint64_t tried = 0;
    for (auto _ : state) {
        r.part = {next++ % slices + 1, slices};
        const SearchOutcome o = RunSearch(r);
        if (!o.found.empty()) state.SkipWithError("a key was found where there is none");
        tried += o.tried;
    }
    state.SetItemsProcessed(std::int64_t(tried));
    state.counters["per_thread"] = benchmark::Counter(double(tried) / threads, benchmark::Counter::kIsRate);
}

// The single-key decryption of a buffer of blocks by the active batch path.
template <class Key, class SetKey, class Crypt>
void DecryptRow(benchmark::State& state, SetKey setKey, Crypt crypt)
{
    Key key;
    setKey(key);
    std::vector<Block64> blocks(8192);
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = {{std::uint32_t(i * 2654435761u), std::uint32_t(i)}};
    for (auto _ : state) {
        crypt(key, blocks.data(), blocks.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * blocks.size()));
}

template <std::size_t N>
std::array<std::uint8_t, N> Folded()
{
    std::array<std::uint8_t, N> k;
    FoldKey(k, "Bench-Schl\xFCssel");
    return k;
}

void KeyScheduleRow(benchmark::State& state, Algorithm a)
{
    std::uint8_t text[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    BlowfishKey bf;
    Rc4State rc4;
    for (auto _ : state) {
        ++text[7];
        if (a == Algorithm::Blowfish)
            BlowfishSetKey(bf, text);
        else
            Rc4SetKey(rc4, text);
        benchmark::DoNotOptimize(bf);
        benchmark::DoNotOptimize(rc4);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}

// john --test's descrypt rate on one thread, in candidates per second: its
// "Many salts" line, the rate with the salt's setup left out.
std::optional<double> JohnDescrypt(std::string& note)
{
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env = {"OMP_NUM_THREADS=1", "HOME=/tmp"};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char a0[] = "john", a1[] = "--test=3", a2[] = "--format=descrypt";
    char* argv[] = {a0, a1, a2, nullptr};
    pid_t pid;
    const int spawned = posix_spawnp(&pid, "john", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    ::close(out[0]);
    if (spawned != 0) {
        note = "john is not installed (scripts/deps.sh bench)";
        return std::nullopt;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto at = text.find("Many salts:");
    if (at == std::string::npos) {
        note = "john's output has no \"Many salts\" line";
        return std::nullopt;
    }
    double rate = 0;
    char unit = ' ';
    if (std::sscanf(text.c_str() + at, "Many salts: %lf%c", &rate, &unit) < 1) return std::nullopt;
    const double scale = unit == 'K' ? 1e3 : unit == 'M' ? 1e6 : unit == 'G' ? 1e9 : 1;
    const auto engine = text.find("[");
    if (engine != std::string::npos)
        note = "john's engine: " + text.substr(engine, text.find(']', engine) - engine + 1);
    return rate * scale;
}

using bench::CollectingReporter;

std::string SearchName(Algorithm a, bool content, unsigned threads)
{
    return "search/" + std::string(AlgorithmName(a)) + (content ? "/content" : "/structure") +
           "/threads:" + std::to_string(threads);
}

std::string AnchorName(Algorithm a, const char* what) { return "anchor/" + std::string(AlgorithmName(a)) + "/" + what; }

std::string Rate(std::optional<double> v)
{
    char s[32];
    if (!v) return "        -";
    if (*v >= 1e6)
        std::snprintf(s, sizeof s, "%7.2f M", *v / 1e6);
    else
        std::snprintf(s, sizeof s, "%7.2f k", *v / 1e3);
    return s;
}

void PrintSummary(const CollectingReporter& rep, unsigned threads, std::optional<double> john,
                  const std::vector<std::string>& notes)
{
    std::printf(
        "\nSummary: candidates per second (median of the repetitions), one thread and %u threads; the "
        "ratio is one thread's rate against the anchor, per core.\n\n",
        threads);
    std::printf("%-9s %-10s %10s %10s %7s  %-44s %10s %7s %6s %s\n", "algorithm", "test", "1 thread", "all", "all/1",
                "anchor (per core)", "anchor", "ratio", "goal", "met");
    struct Goal {
        Algorithm a;
        const char* anchorName;
        std::optional<double> anchor;
        std::optional<double> goal;
    };
    const auto decrypt = [&](Algorithm a) { return rep.Rate(AnchorName(a, "decrypt_blocks")); };
    const auto schedule = [&](Algorithm a) { return rep.Rate(AnchorName(a, "key_schedule")); };
    const std::optional<double> blowfishFloor =
        decrypt(Algorithm::Blowfish) ? std::optional(*decrypt(Algorithm::Blowfish) / 521) : std::nullopt;
    const std::vector<Goal> goals = {
        {Algorithm::Blowfish, "521 block encryptions a key (blocks/s / 521)", blowfishFloor, std::nullopt},
        {Algorithm::DES, "25 x john descrypt (bitsliced DES)", john ? std::optional(25 * *john) : std::nullopt, 1.0},
        {Algorithm::GOST, "decryption of many blocks, blocks/s", decrypt(Algorithm::GOST), 0.25},
        {Algorithm::IDEA, "decryption of many blocks, blocks/s", decrypt(Algorithm::IDEA), 0.25},
        {Algorithm::Loki91, "decryption of many blocks, blocks/s", decrypt(Algorithm::Loki91), 0.25},
        {Algorithm::RC4, "its key schedule alone", schedule(Algorithm::RC4), std::nullopt},
    };
    for (const Goal& g : goals) {
        for (const bool content : {false, true}) {
            if (g.a == Algorithm::RC4 && !content) continue;
            const auto one = rep.Rate(SearchName(g.a, content, 1));
            const auto all = rep.Rate(SearchName(g.a, content, threads));
            if (!one && !all) continue;
            char ratio[16] = "      -", goal[16] = "     -", met[8] = "-", scale[16] = "      -";
            if (one && g.anchor) std::snprintf(ratio, sizeof ratio, "%7.3f", *one / *g.anchor);
            if (one && all) std::snprintf(scale, sizeof scale, "%7.2f", *all / *one);
            if (g.goal) {
                std::snprintf(goal, sizeof goal, "%6.2f", *g.goal);
                if (one && g.anchor) std::snprintf(met, sizeof met, "%s", *one / *g.anchor >= *g.goal ? "yes" : "NO");
            }
            std::printf("%-9s %-10s %10s %10s %7s  %-44s %10s %7s %6s %s\n", std::string(AlgorithmName(g.a)).c_str(),
                        content ? "content" : "structure", Rate(one).c_str(), Rate(all).c_str(), scale, g.anchorName,
                        Rate(g.anchor).c_str(), ratio, goal, met);
        }
    }
    std::printf(
        "\nAnchors measured here: decryption of many blocks under one key, blocks/s: Blowfish %s, DES %s, "
        "GOST %s, IDEA %s, Loki91 %s; key schedules/s: Blowfish %s, RC4 %s; john descrypt %s c/s.\n",
        Rate(decrypt(Algorithm::Blowfish)).c_str(), Rate(decrypt(Algorithm::DES)).c_str(),
        Rate(decrypt(Algorithm::GOST)).c_str(), Rate(decrypt(Algorithm::IDEA)).c_str(),
        Rate(decrypt(Algorithm::Loki91)).c_str(), Rate(schedule(Algorithm::Blowfish)).c_str(),
        Rate(schedule(Algorithm::RC4)).c_str(), Rate(john).c_str());
    const CpuLevel at = ActiveCpuLevel();
    std::printf("Key search forms at level %s: Blowfish %s, DES %s, GOST %s, IDEA %s, Loki91 %s, RC4 %s.\n",
                std::string(CpuLevelName(at)).c_str(), BlowfishSearchPathFor(at).name, DesSearchPathFor(at).name,
                GostSearchPathFor(at).name, IdeaSearchPathFor(at).name, LokiSearchPathFor(at).name,
                Rc4SearchPathFor(at).name);
    for (const auto& n : notes) std::printf("Note: %s.\n", n.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    std::vector<std::string> notes;
    std::string johnNote;
    const std::optional<double> john = JohnDescrypt(johnNote);
    if (!johnNote.empty()) notes.push_back(johnNote);
    if (!LibmagicContentCheck()) notes.push_back("built without libmagic: no content rows");

    const unsigned threads = DefaultThreads();
    for (const Algorithm a : kAllAlgorithms) {
        for (const bool content : {false, true}) {
            if ((a == Algorithm::RC4 && !content) || (content && !LibmagicContentCheck())) continue;
            for (const unsigned n : {1u, threads}) {
                benchmark::RegisterBenchmark(SearchName(a, content, n).c_str(),
                                             [a, content, n](benchmark::State& s) { SearchRow(s, a, content, n); })
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
                if (threads == 1) break;
            }
        }
    }
    benchmark::RegisterBenchmark(AnchorName(Algorithm::Blowfish, "decrypt_blocks").c_str(), [](benchmark::State& s) {
        DecryptRow<BlowfishKey>(
            s, [](BlowfishKey& k) { BlowfishSetKey(k, Folded<16>()); }, BlowfishDecryptBlocks);
    });
    benchmark::RegisterBenchmark(AnchorName(Algorithm::DES, "decrypt_blocks").c_str(), [](benchmark::State& s) {
        DecryptRow<DesKey>(
            s, [](DesKey& k) { DesSetKey(k, Folded<8>(), Direction::Decrypt); }, DesCryptBlocks);
    });
    benchmark::RegisterBenchmark(AnchorName(Algorithm::GOST, "decrypt_blocks").c_str(), [](benchmark::State& s) {
        DecryptRow<GostKey>(
            s, [](GostKey& k) { GostSetKey(k, Folded<32>(), Direction::Decrypt); }, GostCryptBlocks);
    });
    benchmark::RegisterBenchmark(AnchorName(Algorithm::IDEA, "decrypt_blocks").c_str(), [](benchmark::State& s) {
        DecryptRow<IdeaKey>(
            s, [](IdeaKey& k) { IdeaSetKey(k, Folded<16>(), Direction::Decrypt); }, IdeaCryptBlocks);
    });
    benchmark::RegisterBenchmark(AnchorName(Algorithm::Loki91, "decrypt_blocks").c_str(), [](benchmark::State& s) {
        DecryptRow<LokiKey>(
            s, [](LokiKey& k) { LokiSetKey(k, Folded<8>(), Direction::Decrypt); }, LokiCryptBlocks);
    });
    for (const Algorithm a : {Algorithm::Blowfish, Algorithm::RC4})
        benchmark::RegisterBenchmark(AnchorName(a, "key_schedule").c_str(),
                                     [a](benchmark::State& s) { KeyScheduleRow(s, a); });

    CollectingReporter reporter("items_per_second");
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    if (ran > 0) PrintSummary(reporter, threads, john, notes);
    benchmark::Shutdown();
    return ran > 0 ? 0 : 1;
}
