#pragma once

// What the vector forms of GOST (gost_avx2.cpp, gost_avx512.cpp) share.

#include "ciphers/gost/gost.h"

namespace zarvelo::detail {

// The 32 steps over G groups of vector lanes, step(x, y, k) being x ^= f(y + k)
// with k broadcast(k, subkey). Two steps per pass need no swap of the halves;
// after the last one a holds the result that goes to N2, word 0. The vectors
// go by reference, for the reason x86_simd.h gives.
template <int G, class Vec, class Broadcast, class Step>
[[gnu::always_inline]] inline void StepGroups(const GostKey& key, Vec (&a)[G], Vec (&b)[G], Broadcast broadcast,
                                              Step step)
{
    for (std::size_t i = 0; i < 32; i += 2) {
        Vec k0, k1;
        broadcast(k0, key.schedule[i]);
        for (int g = 0; g < G; ++g) step(b[g], a[g], k0);
        broadcast(k1, key.schedule[i + 1]);
        for (int g = 0; g < G; ++g) step(a[g], b[g], k1);
    }
}

}  // namespace zarvelo::detail
