#pragma once

// The keys a search tries: a mask in the notation of key-search tools, or the
// lines of a word list with optional rules; and the slices of either that
// several machines search together.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/key/fold_key.h"

namespace zarvelo::recover {

// A mask: for each position of the key the Windows-1252 bytes it runs
// through. Keys are numbered as digits are, the last position turning
// fastest: key 0 takes every position's first byte.
struct Mask {
    std::vector<std::vector<std::uint8_t>> positions;

    // The number of keys; ParseMask refuses masks of 2^64 keys or more.
    std::uint64_t Size() const;
    // Key `number` (below Size()) into `out`, positions.size() bytes.
    void KeyAt(std::uint64_t number, std::uint8_t* out) const;
};

// ?l a-z, ?u A-Z, ?d 0-9, ?s the printable ASCII specials and the space,
// ?a all four, ?h the German letters äöüÄÖÜß, ?? a question mark; every
// other character stands for itself. The mask is UTF-8, as typed; none with
// `error` set to the system's text when it is not a mask.
std::optional<Mask> ParseMask(std::string_view utf8, std::string& error);

// Walks a mask's keys in order from a starting number, one step at a time,
// as an odometer turns.
class MaskCursor {
public:
    MaskCursor(const Mask& mask, std::uint64_t number);
    std::span<const std::uint8_t> Key() const { return key_; }
    // The last position turns on each step, the others once in its round:
    // false when only the last one changed.
    bool Next()
    {
        if (++digits_.back() < lastSize_) {
            key_.back() = last_[digits_.back()];
            return false;
        }
        Carry();
        return true;
    }

    // The last position's place in its bytes.
    std::size_t LastDigit() const { return digits_.back(); }
    // On to the next key at which the last position starts over.
    void NextRound() { Carry(); }

private:
    void Carry();

    const Mask& mask_;
    std::vector<std::size_t> digits_;
    std::vector<std::uint8_t> key_;
    const std::uint8_t* last_;
    std::size_t lastSize_;
};

namespace detail {

// On little-endian hosts a word is its bytes as they stand: whole moves,
// where bytes put together went through the stack and stalled the loads.
inline std::uint64_t LoadWord(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, 8);
    } else {
        for (int i = 0; i < 8; ++i) v |= std::uint64_t(p[i]) << (8 * i);
    }
    return v;
}

inline void StoreWord(std::uint8_t* p, std::uint64_t v)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 8);
    } else {
        for (int i = 0; i < 8; ++i) p[i] = std::uint8_t(v >> (8 * i));
    }
}

}  // namespace detail

// The folds (FoldKey to N bytes) of the mask's keys first to first + count
// - 1. Keys in a row differ mostly in their last byte, and so do their
// folds: in the places that byte repeats to (a text no longer than N), or
// by its change in one place (a longer one). The fold is kept in words that
// every key of a run derives from its first key's through masks fixed for
// the run, so that they stay in registers: a byte stored and the word read
// back after it would stall every step (half the speed of folding each key
// anew).
template <std::size_t N>
void FoldMaskRun(const Mask& mask, std::uint64_t first, std::size_t count, std::array<std::uint8_t, N>* out)
{
    if (count == 0) return;
    constexpr std::size_t kWords = N / 8;
    MaskCursor cursor(mask, first);
    const std::size_t length = mask.positions.size();
    std::array<std::uint64_t, kWords> words, places{};
    const std::size_t added = (length - 1) % N;  // where a longer text's last byte is added
    if (length <= N) {
        for (std::size_t k = length - 1; k < N; k += length) places[k / 8] |= std::uint64_t{0xFF} << (8 * (k % 8));
    } else {
        places[added / 8] = std::uint64_t{0xFF} << (8 * (added % 8));
    }
    auto refold = [&] {
        std::array<std::uint8_t, N> folded;
        FoldKey(folded, cursor.Key().data(), length);
        for (std::size_t w = 0; w < kWords; ++w) words[w] = detail::LoadWord(folded.data() + 8 * w);
    };
    // A run is the keys in which only the last position turns: the cursor
    // is not stepped inside it, since its digit and byte kept in memory made
    // a store-to-load chain through every key.
    const std::uint8_t* last = mask.positions.back().data();
    const std::size_t lastSize = mask.positions.back().size();
    // Each of the last position's bytes in every byte of a word, made once:
    // the multiplication in the loop went to the vector unit, which has no
    // 64-bit one below AVX-512.
    std::vector<std::uint64_t> spreads(lastSize);
    for (std::size_t d = 0; d < lastSize; ++d) spreads[d] = std::uint64_t(last[d]) * 0x0101010101010101u;
    for (std::size_t i = 0; i < count;) {
        refold();
        const std::size_t digit = cursor.LastDigit();
        const std::size_t run = std::min(count - i, lastSize - digit);
        // Each key's words from the run's first, not from the key before:
        // no chain runs from key to key. A longer text's byte is the sum of
        // the others' and the last; the sum is taken within the byte, whose
        // carries and borrows out of it are masked off.
        for (std::size_t w = 0; w < kWords; ++w) {
            const std::uint64_t kept = words[w] & ~places[w], place = places[w];
            const std::uint64_t others = (words[w] & place) - (spreads[digit] & place);
            for (std::size_t r = 0; r < run; ++r) {
                const std::uint64_t spread = spreads[digit + r] & place;
                const std::uint64_t value = length <= N ? spread : (others + spread) & place;
                detail::StoreWord(out[i + r].data() + 8 * w, kept | value);
            }
        }
        i += run;
        if (i < count) cursor.NextRound();
    }
}

// --part K/N: the K-th of N slices (1 <= K <= N).
struct Part {
    std::uint64_t index = 1;
    std::uint64_t count = 1;
};

// "K/N" with 1 <= K <= N; none otherwise.
std::optional<Part> ParsePart(std::string_view text);

// The numbers [first, last) of part `part` of `size` keys: equal slices,
// which together are the whole range, each key in exactly one.
std::pair<std::uint64_t, std::uint64_t> PartRange(std::uint64_t size, Part part);

// A word list is sliced by lines instead, so that no machine needs to know
// the list's length: line n (from 0) belongs to part n mod N + 1.
inline bool LineInPart(std::uint64_t line, Part part) { return line % part.count == part.index - 1; }

// The rules: each word as it is and capitalised, each of these alone and
// followed by one digit, two digits or a year from 1950 to 2029 (191 endings).
inline constexpr std::size_t kRuleEndings = 1 + 10 + 100 + 80;
inline constexpr std::size_t kRuleVariants = 2 * kRuleEndings;
// The longest variant is a word and four digits.
inline constexpr std::size_t kRuleGrowth = 4;

// Variant `variant` (below kRuleVariants) of `word` (Windows-1252) into
// `out`, which holds word.size() + kRuleGrowth bytes. Returns its length, or
// 0 when it repeats an earlier variant (a word that capitalised stays the same).
std::size_t RuleVariant(std::span<const std::uint8_t> word, std::size_t variant, std::uint8_t* out);

// Lines longer than this are no keys anyone typed; they are skipped.
inline constexpr std::size_t kMaxWordBytes = 4096;

// The lines of a word list in chunks of whole lines, read from a descriptor
// with a buffer of fixed size: the memory stays the same for a list of any
// length. Not thread-safe; the search reads it under a lock.
class WordListReader {
public:
    struct Chunk {
        std::uint64_t firstLine = 0;  // the number of the chunk's first line in the list
        std::uint64_t lines = 0;
        // Whole lines, each with its '\n' (the list's last may lack it). Empty
        // for a line longer than kMaxWordBytes, which is a chunk of its own.
        std::vector<char> data;
        bool overlong = false;
    };

    // `fd` stays the caller's. A chunk holds at most `chunkBytes` bytes and
    // at least one line of the longest kMaxWordBytes.
    WordListReader(int fd, std::size_t chunkBytes);
    WordListReader(const WordListReader&) = delete;
    WordListReader& operator=(const WordListReader&) = delete;

    enum class Status { Chunk, End, Failed, Stopped };
    // The next chunk into `chunk` (its buffer reused). Failed: a read
    // failed, Error() says why. Stopped: `stop` became nonzero while the
    // input kept it waiting (a pipe, a terminal).
    Status Next(Chunk& chunk, const std::atomic<int>* stop = nullptr);

    std::uint64_t BytesRead() const { return bytesRead_; }
    std::uint64_t Lines() const { return lines_; }
    int Error() const { return error_; }

private:
    // Reads more into the buffer: false at the end of input, on a failure
    // or when stopped.
    bool Fill(const std::atomic<int>* stop);

    int fd_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    bool skipping_ = false;  // inside an overlong line, up to its end
    std::uint64_t bytesRead_ = 0;
    std::uint64_t lines_ = 0;
    int error_ = 0;
    bool stopped_ = false;
};

}  // namespace zarvelo::recover
