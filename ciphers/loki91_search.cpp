#include "ciphers/key_search.h"
#include "ciphers/loki91.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zarvelo {

namespace {

void DecryptPlain(const LokiKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    LokiKey key;
    for (std::size_t k = 0; k < n; ++k) {
        LokiSetKey(key, keys[k], Direction::Decrypt);
        for (std::size_t b = 0; b < m; ++b) {
            out[k * m + b] = blocks[b];
            LokiCryptBlock(key, out[k * m + b]);
        }
    }
    detail::WipeSearchState(&key, sizeof key);
}

struct ShiftWindows {
    static std::uint32_t F(std::uint32_t x) { return LokiF(x); }
};

#if defined(__x86_64__)
struct BextrWindows {
    __attribute__((target("bmi"))) static std::uint32_t F(std::uint32_t x)
    {
        const auto& sp = kLokiSp;
        const std::uint32_t high = sp[Rotl32(x, 8) & 0xFFF] * 2 + sp[_bextr_u32(x, 16, 12)];
        const std::uint32_t low = sp[_bextr_u32(x, 8, 12)] * 2 + sp[x & 0xFFF];
        return high * 4 + low;
    }
};
#endif

// Four keys side by side, as the decryption path runs four blocks: the
// rounds of each are a chain of lookups that the others fill. Decryption
// takes the halves in reverse: KR, KR, KL, KL, four times.
template <class Windows>
[[gnu::always_inline]] inline void DecryptFour(const LokiKeyBytes* keys, const Block64* blocks, std::size_t m,
                                               Block64* out)
{
    std::uint32_t kl[4], kr[4];
    for (int j = 0; j < 4; ++j) {
        kl[j] = LoadLe32(keys[j].data());
        kr[j] = LoadLe32(keys[j].data() + 4);
    }
    for (std::size_t b = 0; b < m; ++b) {
        std::uint32_t l[4], r[4];
        for (int j = 0; j < 4; ++j) {
            l[j] = blocks[b].w[0];
            r[j] = blocks[b].w[1];
        }
        for (int i = 0; i < 16; i += 2) {
            const std::uint32_t* k = (i & 2) == 0 ? kr : kl;
            for (int j = 0; j < 4; ++j) l[j] ^= Windows::F(r[j] ^ k[j]);
            for (int j = 0; j < 4; ++j) r[j] ^= Windows::F(l[j] ^ k[j]);
        }
        for (int j = 0; j < 4; ++j) out[j * m + b] = {{r[j], l[j]}};
    }
    detail::WipeSearchState(kl, sizeof kl);
    detail::WipeSearchState(kr, sizeof kr);
}

template <class Windows>
[[gnu::always_inline]] inline void DecryptInFours(const LokiKeyBytes* keys, std::size_t n, const Block64* blocks,
                                                  std::size_t m, Block64* out)
{
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) DecryptFour<Windows>(keys + k, blocks, m, out + k * m);
    DecryptPlain(keys + k, n - k, blocks, m, out + k * m);
}

void DecryptScalar(const LokiKeyBytes* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
{
    DecryptInFours<ShiftWindows>(keys, n, blocks, m, out);
}

#if defined(__x86_64__)
__attribute__((target("bmi"))) void DecryptBextr(const LokiKeyBytes* keys, std::size_t n, const Block64* blocks,
                                                 std::size_t m, Block64* out)
{
    DecryptInFours<BextrWindows>(keys, n, blocks, m, out);
}
#endif

}  // namespace

LokiSearchPath LokiSearchPathFor(CpuLevel level)
{
    return PathAtLevel<LokiSearchPath>(level, {
#if defined(__x86_64__)
        {CpuLevel::Avx2, {"bmi1 bextr, 4 keys", DecryptBextr}},
#endif
        {CpuLevel::Portable, {"scalar, 4 keys", DecryptScalar}},
    });
}

LokiSearchPath LokiSearchPlain() { return {"plain", DecryptPlain}; }

}  // namespace zarvelo
