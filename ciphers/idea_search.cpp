#include "ciphers/idea.h"
#include "ciphers/idea_search_lanes.h"
#include "ciphers/key_search.h"

namespace zarvelo {

#if defined(__x86_64__)
namespace detail {
void IdeaSearchSse2(const IdeaKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out);
void IdeaSearchAvx2(const IdeaKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out);
}  // namespace detail
#endif

namespace {

void DecryptPlain(const IdeaKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    IdeaKey key;
    for (std::size_t k = 0; k < n; ++k) {
        IdeaSetKey(key, keys[k], Direction::Decrypt);
        for (std::size_t b = 0; b < m; ++b) {
            out[k * m + b] = blocks[b];
            IdeaCryptBlock(key, out[k * m + b]);
        }
    }
    detail::WipeSearchState(&key, sizeof key);
}

// One key at a time in a 32-bit word: the lanes' code with a lane of one,
// which spares Euclid's divisions all the same.
struct ScalarOps {
    using Vec = std::uint32_t;
    static constexpr std::size_t kLanes = 1;
    static void Load(Vec& r, const std::uint16_t* p) { r = *p; }
    static void Store(std::uint16_t* p, const Vec& v) { *p = std::uint16_t(v); }
    static void Broadcast16(Vec& r, std::uint16_t x) { r = x; }
    static void Add16(Vec& r, const Vec& a, const Vec& b) { r = (a + b) & 0xFFFF; }
    static void Sub16(Vec& r, const Vec& a, const Vec& b) { r = (a - b) & 0xFFFF; }
    static void Xor(Vec& r, const Vec& a, const Vec& b) { r = a ^ b; }
    static void Or(Vec& r, const Vec& a, const Vec& b) { r = a | b; }
    template <int S>
    static void ShiftLeft16(Vec& r, const Vec& v)
    {
        r = (v << S) & 0xFFFF;
    }
    template <int S>
    static void ShiftRight16(Vec& r, const Vec& v)
    {
        r = v >> S;
    }
    static void Mul(Vec& r, const Vec& a, const Vec& b, const Vec&) { r = IdeaMulWide(a, b); }
};

void DecryptScalar(const IdeaKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    using Lanes = detail::IdeaSearchLanes<ScalarOps>;
    Lanes::Scratch scratch;
    for (std::size_t k = 0; k < n; ++k) Lanes::Group(keys + k, blocks, m, out + k * m, scratch);
    detail::WipeSearchState(&scratch, sizeof scratch);
}

}  // namespace

IdeaSearchPath IdeaSearchPathFor(CpuLevel level)
{
    return PathAtLevel<IdeaSearchPath>(level, {
#if defined(__x86_64__)
        {CpuLevel::Avx2, {"avx2, 32 keys", detail::IdeaSearchAvx2}},
        {CpuLevel::Sse2, {"sse2, 16 keys", detail::IdeaSearchSse2}},
#endif
        {CpuLevel::Portable, {"scalar", DecryptScalar}},
    });
}

IdeaSearchPath IdeaSearchPlain() { return {"plain", DecryptPlain}; }

}  // namespace zarvelo
