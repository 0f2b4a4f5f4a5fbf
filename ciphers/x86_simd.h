#pragma once

// For the files that hold x86 vector paths. Each such function carries its
// instruction set as a target attribute, so the rest of the program keeps
// the baseline and runs on any x86-64; callers reach them only through a
// cipher's PathFor(), which asks HostCpuLevel() first.

#if defined(__x86_64__)

#include <immintrin.h>

// GCC 12 takes the self-initialisation inside _mm512_undefined_epi32()
// (`__m512i __Y = __Y;`) for a use of an uninitialised value wherever an
// intrinsic built on it is inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// A template that serves several vector widths has no target attribute of its
// own and is only ever inlined into attributed functions, so that the calling
// convention GCC warns about for vectors passed without AVX never applies.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// The instruction sets of CpuLevel::Avx2 and CpuLevel::Avx512.
#define ZARVELO_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2")))
#define ZARVELO_TARGET_AVX512 \
    __attribute__((target("avx2,bmi,bmi2,avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")))

#endif
