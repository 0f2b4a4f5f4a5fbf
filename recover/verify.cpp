#include <algorithm>
#include <vector>

#include "core/container/block_file.h"
#include "core/container/keyed_algorithm.h"
#include "core/key/secret_memory.h"
#include "core/key/secure_wipe.h"
#include "recover/content_filter.h"
#include "recover/probe.h"
#include "recover/search.h"

namespace zarvelo::recover {

namespace {

// The judge costs a quarter of a millisecond; this much of the content is
// looked at more cheaply first.
constexpr std::size_t kFirstLook = 1024;

struct Plain {
    std::vector<std::uint8_t> bytes;
    ~Plain()
    {
        if (!bytes.empty()) SecureWipe(bytes.data(), bytes.size());
    }
};

// Content recognised by the check: its first kilobyte first, then all of it.
// `more` decrypts the rest of `p` after the first look.
template <class More>
bool Recognised(ContentCheck& check, Plain& p, std::size_t size, bool cut, More more)
{
    const std::size_t first = std::min(size, kFirstLook);
    if (!check.MayRecognise({p.bytes.data(), first}, cut || first < size)) return false;
    more();
    return check.Recognises({p.bytes.data(), size}, cut);
}

}  // namespace

bool Searchable(const Target& target, Algorithm algorithm, bool judging)
{
    if (algorithm == Algorithm::RC4) return judging && target.size >= kMinContentBytes;
    return target.size >= 24;
}

bool VerifyKey(const Target& t, Algorithm algorithm, std::string_view keyText, const TimeWindow& window,
               ContentCheck* check)
{
    if (keyText.empty() || !Searchable(t, algorithm, check != nullptr)) return false;
    return WithKeyedAlgorithm<bool>(
        algorithm, keyText,
        [&](auto, auto decrypt, const auto& key) {
            // The schedule where a run keeps its own.
            const SecretBox<typename decltype(decrypt)::type> box;
            auto& cipher = *box;
            cipher.SetKey(key, Direction::Decrypt);
            Block64 v = HeadBlock(t, 0);
            cipher.TransformBlock(v);
            Block64 l = LengthBlock(t);
            cipher.TransformBlock(l);
            const Block64 padded = PaddedBlock(t);
            l.w[0] ^= padded.w[0];
            l.w[1] ^= padded.w[1];
            if (OldProgramLength(l) && OldProgramStart(v, window)) return true;
            if (!check || !AnyWriterLength(l) || t.DataBlocks() < kMinContentBytes / 8) return false;

            // The container's own CBC decryption of its start: all of it
            // when it is whole, cut to the count of the length block.
            const bool whole = t.Whole() && t.size <= kHeadBytes;
            const std::size_t blocks = whole ? std::size_t(t.size / 8 - 1) : (t.head.size() - 8) / 8;
            Plain p;
            p.bytes.assign(t.head.begin() + 8, t.head.begin() + 8 + std::ptrdiff_t(8 * blocks));
            const std::size_t size = whole ? 8 * (blocks - 2) + (l.w[1] & 7) : p.bytes.size();
            const std::size_t firstBlocks = std::min(blocks, kFirstLook / 8);
            Block64 chain = HeadBlock(t, 0);
            zarvelo::detail::CbcDecrypt(cipher, chain, p.bytes.data(), firstBlocks);
            return Recognised(*check, p, size, !whole, [&] {
                zarvelo::detail::CbcDecrypt(cipher, chain, p.bytes.data() + 8 * firstBlocks, blocks - firstBlocks);
            });
        },
        [&](Rc4State& state) {
            Plain p;
            p.bytes.assign(t.head.begin(), t.head.begin() + std::ptrdiff_t(std::min(t.head.size(), kHeadPlaintext)));
            const std::size_t first = std::min(p.bytes.size(), kFirstLook);
            Rc4Crypt(state, p.bytes.data(), p.bytes.data(), first);
            return Recognised(*check, p, p.bytes.size(), t.size > p.bytes.size(), [&] {
                Rc4Crypt(state, p.bytes.data() + first, p.bytes.data() + first, p.bytes.size() - first);
            });
        });
}

}  // namespace zarvelo::recover
