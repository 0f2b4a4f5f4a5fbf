#include "ciphers/blowfish/blowfish.h"

#include <cstring>

#include "ciphers/byte_planes_avx512.h"
#include "ciphers/x86_simd.h"

#if defined(__x86_64__)

namespace zarvelo {

namespace {

// Byte-sliced with AVX-512 VBMI: 64 blocks, each register holding one byte
// position of every block, so that an S-box lookup is a 256-entry byte table
// per output byte, two vpermi2b and a blend by the index's top bit. Gathers
// cannot do it: at about a cycle per element here, 64 lookups per block cost
// more than the scalar lanes take for the whole block.
struct BlowfishBytePlanes {
    // Byte p (0 least significant) of entry e of S-box b is plane[b][p][e].
    alignas(64) std::uint8_t plane[4][4][256];
};

ZARVELO_TARGET_AVX512 void MakeBytePlanes(const BlowfishKey& key, BlowfishBytePlanes& t)
{
    for (int b = 0; b < 4; ++b) {
        for (int e = 0; e < 256; e += 16) {
            const __m512i words = _mm512_loadu_si512(key.s.data() + 256 * b + e);
            for (int p = 0; p < 4; ++p)
                _mm_store_si128(reinterpret_cast<__m128i*>(&t.plane[b][p][e]),
                                _mm512_cvtepi32_epi8(_mm512_srli_epi32(words, 8 * p)));
        }
    }
}

// The 32-bit sum of two byte-sliced words: each byte plane's carry goes into
// the next as a mask.
ZARVELO_TARGET_AVX512 inline void Add32(__m512i (&a)[4], const __m512i (&b)[4])
{
    const __m512i one = _mm512_set1_epi8(1);
    __m512i sum = _mm512_add_epi8(a[0], b[0]);
    __mmask64 carry = _mm512_cmplt_epu8_mask(sum, a[0]);
    a[0] = sum;
    for (int p = 1; p < 4; ++p) {
        const __m512i t = _mm512_add_epi8(a[p], b[p]);
        const __mmask64 out = _mm512_cmplt_epu8_mask(t, a[p]);
        sum = _mm512_mask_add_epi8(t, carry, t, one);
        // Adding the carry overflows exactly where t was 0xFF.
        carry = _kor_mask64(out, _mm512_mask_cmpeq_epi8_mask(carry, sum, _mm512_setzero_si512()));
        a[p] = sum;
    }
}

ZARVELO_TARGET_AVX512 inline __m512i Lookup(const std::uint8_t* table, __m512i index, __mmask64 top)
{
    const __m512i low = _mm512_permutex2var_epi8(_mm512_load_si512(table), index, _mm512_load_si512(table + 64));
    const __m512i high =
        _mm512_permutex2var_epi8(_mm512_load_si512(table + 128), index, _mm512_load_si512(table + 192));
    return _mm512_mask_blend_epi8(top, low, high);
}

// half ^= F(x) ^ pw, all byte-sliced. S0 takes x's top byte, S3 its lowest.
ZARVELO_TARGET_AVX512 inline void Round(const BlowfishBytePlanes& t, __m512i (&half)[4], const __m512i (&x)[4],
                                        std::uint32_t pw)
{
    __m512i s[4][4];
    for (int b = 0; b < 4; ++b) {
        const __m512i index = x[3 - b];
        const __mmask64 top = _mm512_movepi8_mask(index);
        for (int p = 0; p < 4; ++p) s[b][p] = Lookup(t.plane[b][p], index, top);
    }
    Add32(s[0], s[1]);
    for (int p = 0; p < 4; ++p) s[0][p] = _mm512_xor_si512(s[0][p], s[2][p]);
    Add32(s[0], s[3]);
    for (int p = 0; p < 4; ++p)
        half[p] = _mm512_ternarylogic_epi32(half[p], s[0][p], _mm512_set1_epi8(char(pw >> (8 * p))), 0x96);
}

ZARVELO_TARGET_AVX512 void DecryptByteSliced(const BlowfishKey& key, const BlowfishBytePlanes& t, Block64* blocks)
{
    __m512i r[8];
    LoadBytePlanes(blocks, r);
    const std::uint32_t* p = key.p.data();
    __m512i xl[4], xr[4];
    for (int q = 0; q < 4; ++q) {
        xl[q] = _mm512_xor_si512(r[q], _mm512_set1_epi8(char(p[17] >> (8 * q))));
        xr[q] = r[4 + q];
    }
    for (int i = 16; i >= 2; i -= 2) {
        Round(t, xr, xl, p[i]);
        Round(t, xl, xr, p[i - 1]);
    }
    for (int q = 0; q < 4; ++q) {
        r[q] = _mm512_xor_si512(xr[q], _mm512_set1_epi8(char(p[0] >> (8 * q))));
        r[4 + q] = xl[q];
    }
    StoreBytePlanes(r, blocks);
}

}  // namespace

namespace detail {

ZARVELO_TARGET_AVX512 void BlowfishDecryptBlocksAvx512(const BlowfishKey& key, Block64* blocks, std::size_t count)
{
    if (count < 64) return BlowfishDecryptBlocksPortable(key, blocks, count);
    BlowfishBytePlanes planes;
    MakeBytePlanes(key, planes);
    std::size_t n = 0;
    for (; n + 64 <= count; n += 64) DecryptByteSliced(key, planes, blocks + n);
    BlowfishDecryptBlocksPortable(key, blocks + n, count - n);
    // The planes are the key's S-boxes in another order.
    std::memset(&planes, 0, sizeof planes);
    asm volatile("" : : "r"(&planes) : "memory");
}

}  // namespace detail

}  // namespace zarvelo

#endif
