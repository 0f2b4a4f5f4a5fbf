// The key search's DES over 256 keys with AVX2: four keys to a 64-bit lane
// of each register (des_search_bitsliced.h).

#include "ciphers/des_search_bitsliced.h"
#include "ciphers/x86_simd.h"

#if defined(__x86_64__)

namespace zarvelo::detail {

namespace {

struct DesSearchAvx2Ops : Avx2Ops {
    static constexpr std::size_t kKeys = 4;
    ZARVELO_TARGET_AVX2 static void Load(Vec& r, const DesKeyBytes* keys)
    {
        r = _mm256_loadu_si256(reinterpret_cast<const Vec*>(keys));
    }
    ZARVELO_TARGET_AVX2 static void Store(Block64* b, const Vec& v) { _mm256_storeu_si256(reinterpret_cast<Vec*>(b), v); }
    ZARVELO_TARGET_AVX2 static void And(Vec& r, const Vec& a, const Vec& b) { r = _mm256_and_si256(a, b); }
    ZARVELO_TARGET_AVX2 static void Or(Vec& r, const Vec& a, const Vec& b) { r = _mm256_or_si256(a, b); }
    ZARVELO_TARGET_AVX2 static void AndNot(Vec& r, const Vec& a, const Vec& b) { r = _mm256_andnot_si256(a, b); }
    ZARVELO_TARGET_AVX2 static void Select(Vec& r, const Vec& s, const Vec& one, const Vec& zero)
    {
        r = _mm256_xor_si256(zero, _mm256_and_si256(s, _mm256_xor_si256(zero, one)));
    }
    ZARVELO_TARGET_AVX2 static bool AllOnes(const Vec& v) { return _mm256_testc_si256(v, _mm256_set1_epi32(-1)); }
};

ZARVELO_TARGET_AVX2 void Group256(const DesKeyBytes* keys, const Block64* blocks, std::size_t m, Block64* out)
{
    DesSearchGroup<DesSearchAvx2Ops>(keys, blocks, m, out);
}

ZARVELO_TARGET_AVX2 void TestGroup256(const DesKeyBytes* keys, Block64 block, Block64 chain, Block64 strict,
                                      Block64 loose, std::uint8_t* out)
{
    DesTestGroup<DesSearchAvx2Ops>(keys, block, chain, strict, loose, out);
}

}  // namespace

void DesTestAvx2(const DesKeyBytes* keys, std::size_t n, Block64 block, Block64 chain, Block64 strict, Block64 loose,
                 std::uint8_t* out)
{
    DesTestInGroups<256>(keys, n, block, chain, strict, loose, out, TestGroup256);
}

void DesSearchAvx2(const DesKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    DesSearchInGroups<256>(keys, n, blocks, m, out, Group256);
}

}  // namespace zarvelo::detail

#endif
