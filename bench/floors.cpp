#include "bench/floors.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>

#include "ciphers/blowfish/blowfish.h"
#include "ciphers/des/des.h"
#include "ciphers/gost/gost.h"
#include "ciphers/idea/idea.h"
#include "ciphers/idea/idea_x86_64.h"
#include "ciphers/loki91/loki91.h"
#include "ciphers/x86_simd.h"

namespace zarvelo::bench {

namespace {

// The least time per step of `chain` over `steps` steps, in seconds; the
// least of several runs is the one the machine's other load disturbed least.
template <class Chain>
double SecondsPerStep(long steps, Chain chain)
{
    double best = 1e9;
    for (int run = 0; run < 7; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        chain(steps);
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count() / double(steps));
    }
    return best;
}

// Keeps the optimiser from seeing a value as a constant or the result as unused.
template <class T>
T Opaque(T x)
{
    asm volatile("" : "+r"(x));
    return x;
}

constexpr std::array<std::uint8_t, 32> kKey = {0x3a, 0x91, 0x5c, 0x07, 0xe2, 0x4d, 0xb8, 0x16, 0x6f, 0xc3, 0x28,
                                               0x9e, 0x71, 0x05, 0xda, 0x4b, 0x83, 0x1e, 0xf6, 0x52, 0xa9, 0x37,
                                               0x0c, 0xbd, 0x64, 0xe8, 0x19, 0x7a, 0xc5, 0x2f, 0x90, 0x43};

}  // namespace

std::optional<double> MeasureCycleSeconds()
{
#if defined(__x86_64__)
    return SecondsPerStep(100'000'000, [](long n) {
               std::uint64_t x = 0;
               for (long i = 0; i < n; ++i)
                   asm volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0" : "+r"(x));
           }) /
           4;
#else
    return std::nullopt;
#endif
}

std::vector<RoundChain> RoundChains()
{
    std::vector<RoundChain> chains;

    // Blowfish: one half through F and into the other by one XOR; the XOR
    // with the P entry happens beside the chain.
    auto blowfish = std::make_shared<BlowfishKey>();
    BlowfishSetKey(*blowfish, std::span(kKey.data(), 16));
    chains.push_back({"Blowfish", 16, [blowfish](long n) {
                          const std::uint8_t* s1 = detail::BlowfishS1(*blowfish);
                          std::uint32_t x = Opaque(1u);
                          for (long i = 0; i < n; ++i) x = Opaque(x ^ detail::BlowfishF(*blowfish, s1, x));
                      }});

    // DES: the round's subkey XOR, the eight combined S and P lookups and
    // their XOR tree into the other half.
    auto des = std::make_shared<DesKey>();
    DesSetKey(*des, std::span<const std::uint8_t, 8>(kKey.data(), 8), Direction::Encrypt);
    chains.push_back({"DES", 16, [des](long n) {
                          const std::uint32_t* k = des->subkeys.data();
                          std::uint32_t x = Opaque(1u);
                          for (long i = 0; i < n; ++i) x = Opaque(detail::DesRound(x, x, k[0], k[1]));
                      }});

    // GOST: the subkey addition, four byte lookups and their XOR.
    chains.push_back({"GOST", 32, [](long n) {
                          const std::uint32_t k = Opaque(0x9e3779b9u);
                          std::uint64_t x = Opaque(std::uint64_t(8));
                          for (long i = 0; i < n; ++i) x = Opaque(detail::GostStep(x, x, k));
                      }});

    // IDEA: the three chained multiplications of a round with the XOR and
    // addition between them, in the arithmetic its CBC encryption runs here.
#if defined(__x86_64__) && defined(__GNUC__)
    using Words = detail::IdeaX86Words;
#else
    using Words = detail::IdeaWideWords;
#endif
    chains.push_back({"IDEA", 8, [](long n) {
                          const std::uint32_t z0 = Opaque(0x1234u), z4 = Opaque(0x5678u), z5 = Opaque(0x9abcu);
                          const std::uint32_t c = Opaque(0x0f0fu), d = Opaque(0x3333u);
                          std::uint32_t x = Opaque(7u);
                          for (long i = 0; i < n; ++i) {
                              const std::uint32_t a = Words::Mul(x, z0);
                              const std::uint32_t e = Words::Mul(a ^ c, z4);
                              const std::uint32_t f = Words::Mul(Words::Add(d, e), z5);
                              x = Opaque(a ^ f);
                          }
                      }});

    // Loki91: the round function on the half and subkey, into the other half.
    chains.push_back({"Loki91", 16, [](long n) {
                          const std::uint32_t k = Opaque(0x2468ace0u);
                          std::uint32_t x = Opaque(1u);
                          for (long i = 0; i < n; ++i) x = Opaque(LokiF(x) ^ k);
                      }});
    return chains;
}

#if defined(__x86_64__)
namespace {

alignas(64) std::int32_t gatherTable[1024];

ZARVELO_TARGET_AVX512 void Gathers(long n)
{
    __m512i index[8];
    // Sixteen scattered entries per gather, each of the eight at its own offset.
    const __m512i spread = _mm512_setr_epi32(0, 65, 130, 195, 260, 325, 390, 455, 520, 585, 650, 715, 780, 845, 910, 975);
    for (int k = 0; k < 8; ++k) index[k] = _mm512_add_epi32(_mm512_set1_epi32(16 * k), spread);
    __m512i sum = _mm512_setzero_si512();
    const __m512i step = _mm512_set1_epi32(37), mask = _mm512_set1_epi32(1023);
    for (long i = 0; i < n; ++i) {
        for (int k = 0; k < 8; ++k) {
            sum = _mm512_add_epi32(sum, _mm512_i32gather_epi32(index[k], gatherTable, 4));
            index[k] = _mm512_and_si512(_mm512_add_epi32(index[k], step), mask);
        }
    }
    Opaque(_mm512_reduce_add_epi32(sum));
}

}  // namespace
#endif

std::optional<double> MeasureGatherCycles(double cycleSeconds)
{
#if defined(__x86_64__)
    if (HostCpuLevel() < CpuLevel::Avx512) return std::nullopt;
    // Eight gathers of sixteen elements per step.
    return SecondsPerStep(200'000, Gathers) / cycleSeconds / 128;
#else
    (void)cycleSeconds;
    return std::nullopt;
#endif
}

}  // namespace zarvelo::bench
