#include "ciphers/loki91/loki91.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "ciphers/loki91/loki91_lanes.h"

namespace zarvelo::detail {

namespace {

// From Avx2 on (which includes BMI1) the 12-bit windows are cut with bextr:
// 9% faster.
struct BextrWindows {
    __attribute__((target("bmi"))) static std::uint32_t F(std::uint32_t x)
    {
        const auto& sp = kLokiSp;
        const std::uint32_t high = sp[Rotl32(x, 8) & 0xFFF] * 2 + sp[_bextr_u32(x, 16, 12)];
        const std::uint32_t low = sp[_bextr_u32(x, 8, 12)] * 2 + sp[x & 0xFFF];
        return high * 4 + low;
    }
};

}  // namespace

__attribute__((target("bmi"))) void LokiCryptBlocksBmi(const LokiKey& key, Block64* blocks, std::size_t count)
{
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) CryptFour<BextrWindows>(key, blocks + i);
    for (; i < count; ++i) LokiCryptBlock(key, blocks[i]);
}

__attribute__((target("bmi"))) void LokiSearchBmi(const LokiKeyBytes* keys, std::size_t n, const Block64* blocks,
                                                  std::size_t m, Block64* out)
{
    DecryptInFoursOfKeys<BextrWindows>(keys, n, blocks, m, out);
}

}  // namespace zarvelo::detail

#endif
