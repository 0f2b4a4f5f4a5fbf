#pragma once

// 64 blocks of 8 bytes as eight AVX-512 registers, register q holding byte q
// of blocks 0 to 63 in order: the byte-sliced form of the Blowfish and LOKI91
// vector paths, where a table lookup per byte is a vpermi2b.

#include <cstdint>

#include "ciphers/block64.h"
#include "ciphers/x86_simd.h"

#if defined(__x86_64__)

namespace zarvelo {

// First each register gathers its eight blocks' byte q into qword q, then
// the 8 x 8 qword matrix is transposed. Both steps are their own inverse in
// the order used.
ZARVELO_TARGET_AVX512 inline void TransposeQwords(__m512i (&r)[8])
{
    for (int s = 4; s >= 1; s /= 2) {
        __m512i keep, take;
        alignas(64) std::int64_t low[8], high[8];
        for (int q = 0; q < 8; ++q) {
            low[q] = (q & s) == 0 ? q : 8 + (q ^ s);
            high[q] = (q & s) == 0 ? (q | s) : 8 + q;
        }
        keep = _mm512_load_si512(low);
        take = _mm512_load_si512(high);
        for (int k = 0; k < 8; ++k) {
            if (k & s) continue;
            const __m512i a = r[k], b = r[k | s];
            r[k] = _mm512_permutex2var_epi64(a, keep, b);
            r[k | s] = _mm512_permutex2var_epi64(a, take, b);
        }
    }
}

// Byte q of block i (of 8) to byte 8q + i: its own inverse.
ZARVELO_TARGET_AVX512 inline __m512i BytesByPosition()
{
    alignas(64) std::uint8_t spread[64];
    for (int i = 0; i < 8; ++i)
        for (int q = 0; q < 8; ++q) spread[8 * q + i] = std::uint8_t(8 * i + q);
    return _mm512_load_si512(spread);
}

// blocks need no alignment.
ZARVELO_TARGET_AVX512 inline void LoadBytePlanes(const Block64* blocks, __m512i (&r)[8])
{
    const __m512i byBytes = BytesByPosition();
    const auto* v = reinterpret_cast<const __m512i*>(blocks);
    for (int k = 0; k < 8; ++k) r[k] = _mm512_permutexvar_epi8(byBytes, _mm512_loadu_si512(v + k));
    TransposeQwords(r);
}

// Undoes LoadBytePlanes; r is left changed.
ZARVELO_TARGET_AVX512 inline void StoreBytePlanes(__m512i (&r)[8], Block64* blocks)
{
    const __m512i byBytes = BytesByPosition();
    TransposeQwords(r);
    auto* v = reinterpret_cast<__m512i*>(blocks);
    for (int k = 0; k < 8; ++k) _mm512_storeu_si512(v + k, _mm512_permutexvar_epi8(byBytes, r[k]));
}

}  // namespace zarvelo

#endif
