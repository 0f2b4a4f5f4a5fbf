// DES over 256 blocks at once, bitsliced with AVX2.

#include "ciphers/des/des_bitsliced.h"
#include "ciphers/des/des_keys_bitsliced.h"

#if defined(__x86_64__)

namespace zarvelo::detail {

namespace {

// The same over 256 blocks with AVX2, which has no vpternlogd: the sixteen
// functions of b4 b5 are made once per box, a leaf (a function of b3 b4 b5)
// is then one selection between two of them, and a selection costs three
// operations, or two where the XOR of its inputs is one of the sixteen.
ZARVELO_TARGET_AVX2 inline __m256i SelectAvx2(__m256i s, __m256i one, __m256i zero)
{
    return _mm256_xor_si256(zero, _mm256_and_si256(s, _mm256_xor_si256(zero, one)));
}

// LeafTable for every box, output bit and leaf.
constexpr std::array<std::array<std::array<std::uint8_t, 8>, 4>, 8> kDesLeafTables = [] {
    std::array<std::array<std::array<std::uint8_t, 8>, 4>, 8> t{};
    for (int j = 0; j < 8; ++j)
        for (int q = 0; q < 4; ++q)
            for (int h = 0; h < 8; ++h) t[j][q][h] = std::uint8_t(LeafTable(j, q, h));
    return t;
}();

template <int J, int Q>
ZARVELO_TARGET_AVX2 inline __m256i SBoxBitAvx2(const __m256i (&x)[6], const __m256i (&f)[16])
{
    __m256i leaf[8];
#pragma GCC unroll 8
    for (int h = 0; h < 8; ++h) {
        const int table = kDesLeafTables[J][Q][h];
        const int low = table & 15, high = table >> 4;
        leaf[h] = _mm256_xor_si256(f[low], _mm256_and_si256(x[3], f[low ^ high]));
    }
    const __m256i m0 = SelectAvx2(x[2], leaf[1], leaf[0]), m1 = SelectAvx2(x[2], leaf[3], leaf[2]);
    const __m256i m2 = SelectAvx2(x[2], leaf[5], leaf[4]), m3 = SelectAvx2(x[2], leaf[7], leaf[6]);
    const __m256i n0 = SelectAvx2(x[1], m1, m0), n1 = SelectAvx2(x[1], m3, m2);
    return SelectAvx2(x[0], n1, n0);
}

template <int J>
ZARVELO_TARGET_AVX2 inline void BoxAvx2(__m256i* half, const __m256i* in, const std::uint32_t* masks)
{
    __m256i x[6];
#pragma GCC unroll 6
    for (int t = 0; t < 6; ++t)
        x[t] = _mm256_xor_si256(in[kDesE[6 * J + t]], _mm256_set1_epi32(int(masks[6 * J + t])));
    // f[k] is the function of b4 b5 whose value at b4 b5 = v is bit 2 b4 + b5 of k.
    const __m256i ones = _mm256_set1_epi32(-1);
    const __m256i minterm[4] = {_mm256_andnot_si256(_mm256_or_si256(x[4], x[5]), ones), _mm256_andnot_si256(x[4], x[5]),
                                _mm256_andnot_si256(x[5], x[4]), _mm256_and_si256(x[4], x[5])};
    __m256i f[16];
    f[0] = _mm256_setzero_si256();
#pragma GCC unroll 16
    for (int k = 1; k < 16; ++k) {
        const int lowest = __builtin_ctz(k);
        f[k] = _mm256_or_si256(f[k & (k - 1)], minterm[lowest]);
    }
    half[kDesPInverse[4 * J + 0]] = _mm256_xor_si256(half[kDesPInverse[4 * J + 0]], SBoxBitAvx2<J, 0>(x, f));
    half[kDesPInverse[4 * J + 1]] = _mm256_xor_si256(half[kDesPInverse[4 * J + 1]], SBoxBitAvx2<J, 1>(x, f));
    half[kDesPInverse[4 * J + 2]] = _mm256_xor_si256(half[kDesPInverse[4 * J + 2]], SBoxBitAvx2<J, 2>(x, f));
    half[kDesPInverse[4 * J + 3]] = _mm256_xor_si256(half[kDesPInverse[4 * J + 3]], SBoxBitAvx2<J, 3>(x, f));
}

// The bitsliced operations at AVX2 width, beside the common ones.
struct DesAvx2 : Avx2Ops {
    ZARVELO_TARGET_AVX2 static void Select(Vec& r, const Vec& s, const Vec& one, const Vec& zero)
    {
        r = SelectAvx2(s, one, zero);
    }
    ZARVELO_TARGET_AVX2 static void Transpose(Vec* v);
    template <int J>
    ZARVELO_TARGET_AVX2 static void Box(Vec* half, const Vec* in, const std::uint32_t* masks)
    {
        BoxAvx2<J>(half, in, masks);
    }
};

ZARVELO_TARGET_AVX2 void DesAvx2::Transpose(Vec* v) { TransposeBits<DesAvx2>(v); }

ZARVELO_TARGET_AVX2 void Crypt256(const std::uint32_t* masks, Block64* blocks) { CryptGroup<DesAvx2>(masks, blocks); }

}  // namespace

void DesCryptBlocksAvx2(const DesKey& key, Block64* blocks, std::size_t count)
{
    InGroups<256, 64>(key, blocks, count, Crypt256);
}

// The key search's DES over 256 keys (des_keys_bitsliced.h), four keys to
// a 64-bit lane of each register.

namespace {

struct DesSearchAvx2Ops : Avx2Ops {
    static constexpr std::size_t kKeys = 4;
    ZARVELO_TARGET_AVX2 static void And(Vec& r, const Vec& a, const Vec& b) { r = _mm256_and_si256(a, b); }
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

ZARVELO_TARGET_AVX2 void Test256(const DesKeyBytes* keys, std::size_t n, Block64 block, Block64 chain,
                                 Block64 strict, Block64 loose, std::uint8_t* out)
{
    DesTestInGroups<DesSearchAvx2Ops>(keys, n, block, chain, strict, loose, out);
}

}  // namespace

void DesTestAvx2(const DesKeyBytes* keys, std::size_t n, Block64 block, Block64 chain, Block64 strict, Block64 loose,
                 std::uint8_t* out)
{
    Test256(keys, n, block, chain, strict, loose, out);
}

void DesSearchAvx2(const DesKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    SearchInGroups<256>(keys, n, blocks, m, out, Group256);
}

}  // namespace zarvelo::detail

#endif
