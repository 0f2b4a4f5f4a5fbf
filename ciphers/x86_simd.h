#pragma once

// For the files that hold x86 vector paths. Each such function carries its
// instruction set as a target attribute, so the rest of the program keeps
// the baseline and runs on any x86-64; callers reach them only through a
// cipher's PathFor(), which asks HostCpuLevel() first.

#include "ciphers/cpu_level.h"

#if defined(ZARVELO_SSE2_FORMS) && !defined(__x86_64__)
#include <emmintrin.h>
#include <cstdint>
#endif

#if defined(__x86_64__)

// GCC 12 takes the self-initialisation inside _mm512_undefined_epi32()
// (`__m512i __Y = __Y;`) for a use of an uninitialised value wherever an
// intrinsic built on it is inlined; the warning points into the header.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <cstdint>

// The instruction sets of CpuLevel::Avx2 and CpuLevel::Avx512.
#define ZARVELO_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2")))
#define ZARVELO_TARGET_AVX512 \
    __attribute__((target("avx2,bmi,bmi2,avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")))
#define ZARVELO_TARGET_AVX512_GFNI \
    __attribute__((target("avx2,bmi,bmi2,avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,gfni")))

// A template written once for several vector widths reaches the instructions
// through one of the structs below, whose functions carry their instruction
// set. The template has none of its own: it is force-inlined into thin
// attributed functions, one per width, and only there do the operations
// inline. Each operation writes its first argument and takes its vectors by
// reference: a vector passed by value between a function with the
// instruction set and one without goes in registers on one side and in
// memory on the other (clang refuses it; GCC warns, and an unoptimised
// build crashes).

#endif

#if defined(ZARVELO_SSE2_FORMS)

namespace zarvelo::detail {

struct Sse2Ops {
    using Vec = __m128i;
    static void Load(Vec& r, const void* p) { r = _mm_loadu_si128(static_cast<const Vec*>(p)); }
    static void Store(void* p, const Vec& v) { _mm_storeu_si128(static_cast<Vec*>(p), v); }
    static void Broadcast16(Vec& r, std::uint16_t x) { r = _mm_set1_epi16(std::int16_t(x)); }
    static void Add16(Vec& r, const Vec& a, const Vec& b) { r = _mm_add_epi16(a, b); }
    static void Sub16(Vec& r, const Vec& a, const Vec& b) { r = _mm_sub_epi16(a, b); }
    static void Xor(Vec& r, const Vec& a, const Vec& b) { r = _mm_xor_si128(a, b); }
    static void Or(Vec& r, const Vec& a, const Vec& b) { r = _mm_or_si128(a, b); }
    template <int S>
    static void ShiftLeft16(Vec& r, const Vec& v)
    {
        r = _mm_slli_epi16(v, S);
    }
    template <int S>
    static void ShiftRight16(Vec& r, const Vec& v)
    {
        r = _mm_srli_epi16(v, S);
    }
    static void UnpackLo32(Vec& r, const Vec& a, const Vec& b) { r = _mm_unpacklo_epi32(a, b); }
    static void UnpackHi32(Vec& r, const Vec& a, const Vec& b) { r = _mm_unpackhi_epi32(a, b); }
    static void UnpackLo64(Vec& r, const Vec& a, const Vec& b) { r = _mm_unpacklo_epi64(a, b); }
    static void UnpackHi64(Vec& r, const Vec& a, const Vec& b) { r = _mm_unpackhi_epi64(a, b); }
};

}  // namespace zarvelo::detail

#endif

#if defined(__x86_64__)

namespace zarvelo::detail {

struct Avx2Ops {
    using Vec = __m256i;
    ZARVELO_TARGET_AVX2 static void Load(Vec& r, const void* p) { r = _mm256_loadu_si256(static_cast<const Vec*>(p)); }
    ZARVELO_TARGET_AVX2 static void Store(void* p, const Vec& v) { _mm256_storeu_si256(static_cast<Vec*>(p), v); }
    ZARVELO_TARGET_AVX2 static void Broadcast16(Vec& r, std::uint16_t x) { r = _mm256_set1_epi16(std::int16_t(x)); }
    ZARVELO_TARGET_AVX2 static void Broadcast64(Vec& r, std::uint64_t x) { r = _mm256_set1_epi64x(std::int64_t(x)); }
    ZARVELO_TARGET_AVX2 static void Add16(Vec& r, const Vec& a, const Vec& b) { r = _mm256_add_epi16(a, b); }
    ZARVELO_TARGET_AVX2 static void Sub16(Vec& r, const Vec& a, const Vec& b) { r = _mm256_sub_epi16(a, b); }
    ZARVELO_TARGET_AVX2 static void Xor(Vec& r, const Vec& a, const Vec& b) { r = _mm256_xor_si256(a, b); }
    ZARVELO_TARGET_AVX2 static void Or(Vec& r, const Vec& a, const Vec& b) { r = _mm256_or_si256(a, b); }
    template <int S>
    ZARVELO_TARGET_AVX2 static void ShiftLeft16(Vec& r, const Vec& v)
    {
        r = _mm256_slli_epi16(v, S);
    }
    template <int S>
    ZARVELO_TARGET_AVX2 static void ShiftRight16(Vec& r, const Vec& v)
    {
        r = _mm256_srli_epi16(v, S);
    }
    ZARVELO_TARGET_AVX2 static void UnpackLo32(Vec& r, const Vec& a, const Vec& b) { r = _mm256_unpacklo_epi32(a, b); }
    ZARVELO_TARGET_AVX2 static void UnpackHi32(Vec& r, const Vec& a, const Vec& b) { r = _mm256_unpackhi_epi32(a, b); }
    ZARVELO_TARGET_AVX2 static void UnpackLo64(Vec& r, const Vec& a, const Vec& b) { r = _mm256_unpacklo_epi64(a, b); }
    ZARVELO_TARGET_AVX2 static void UnpackHi64(Vec& r, const Vec& a, const Vec& b) { r = _mm256_unpackhi_epi64(a, b); }
    template <int S>
    ZARVELO_TARGET_AVX2 static void ShiftRight64(Vec& r, const Vec& v)
    {
        r = _mm256_srli_epi64(v, S);
    }
    template <int S>
    ZARVELO_TARGET_AVX2 static void ShiftLeft64(Vec& r, const Vec& v)
    {
        r = _mm256_slli_epi64(v, S);
    }
    // The same byte shuffle within every 128-bit lane.
    ZARVELO_TARGET_AVX2 static void ShuffleLanes(Vec& r, const Vec& v, __m128i bytes)
    {
        r = _mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(bytes));
    }
};

struct Avx512Ops {
    using Vec = __m512i;
    ZARVELO_TARGET_AVX512 static void Load(Vec& r, const void* p) { r = _mm512_loadu_si512(p); }
    ZARVELO_TARGET_AVX512 static void Store(void* p, const Vec& v) { _mm512_storeu_si512(p, v); }
    ZARVELO_TARGET_AVX512 static void Broadcast16(Vec& r, std::uint16_t x) { r = _mm512_set1_epi16(std::int16_t(x)); }
    ZARVELO_TARGET_AVX512 static void Broadcast64(Vec& r, std::uint64_t x) { r = _mm512_set1_epi64(std::int64_t(x)); }
    ZARVELO_TARGET_AVX512 static void Add16(Vec& r, const Vec& a, const Vec& b) { r = _mm512_add_epi16(a, b); }
    ZARVELO_TARGET_AVX512 static void Xor(Vec& r, const Vec& a, const Vec& b) { r = _mm512_xor_si512(a, b); }
    ZARVELO_TARGET_AVX512 static void UnpackLo32(Vec& r, const Vec& a, const Vec& b)
    {
        r = _mm512_unpacklo_epi32(a, b);
    }
    ZARVELO_TARGET_AVX512 static void UnpackHi32(Vec& r, const Vec& a, const Vec& b)
    {
        r = _mm512_unpackhi_epi32(a, b);
    }
    ZARVELO_TARGET_AVX512 static void UnpackLo64(Vec& r, const Vec& a, const Vec& b)
    {
        r = _mm512_unpacklo_epi64(a, b);
    }
    ZARVELO_TARGET_AVX512 static void UnpackHi64(Vec& r, const Vec& a, const Vec& b)
    {
        r = _mm512_unpackhi_epi64(a, b);
    }
    template <int S>
    ZARVELO_TARGET_AVX512 static void ShiftRight64(Vec& r, const Vec& v)
    {
        r = _mm512_srli_epi64(v, S);
    }
    template <int S>
    ZARVELO_TARGET_AVX512 static void ShiftLeft64(Vec& r, const Vec& v)
    {
        r = _mm512_slli_epi64(v, S);
    }
    ZARVELO_TARGET_AVX512 static void ShuffleLanes(Vec& r, const Vec& v, __m128i bytes)
    {
        r = _mm512_shuffle_epi8(v, _mm512_broadcast_i32x4(bytes));
    }
};

}  // namespace zarvelo::detail

#endif
