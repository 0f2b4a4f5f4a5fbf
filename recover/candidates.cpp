#include "recover/candidates.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "core/files/file_layer.h"
#include "core/files/platform.h"
#include "core/key/windows1252.h"

namespace zarvelo::recover {

namespace {

std::vector<std::uint8_t> Range(char first, char last)
{
    std::vector<std::uint8_t> bytes;
    for (int c = first; c <= last; ++c) bytes.push_back(std::uint8_t(c));
    return bytes;
}

// The printable ASCII characters that are neither letters nor digits, the
// space first, in code order, as key-search tools list them.
std::vector<std::uint8_t> Specials()
{
    std::vector<std::uint8_t> bytes;
    for (int c = 0x20; c < 0x7F; ++c) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            bytes.push_back(std::uint8_t(c));
    }
    return bytes;
}

std::optional<std::vector<std::uint8_t>> CharacterClass(char name)
{
    auto join = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    switch (name) {
    case 'l': return Range('a', 'z');
    case 'u': return Range('A', 'Z');
    case 'd': return Range('0', '9');
    case 's': return Specials();
    case 'a': return join({Range('a', 'z'), Range('A', 'Z'), Range('0', '9'), Specials()});
    // ä ö ü Ä Ö Ü ß in Windows-1252.
    case 'h': return std::vector<std::uint8_t>{0xE4, 0xF6, 0xFC, 0xC4, 0xD6, 0xDC, 0xDF};
    case '?': return std::vector<std::uint8_t>{'?'};
    default: return std::nullopt;
    }
}

// The length of the UTF-8 sequence that `lead` starts (1 for a stray byte,
// which then fails to convert).
std::size_t SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Windows-1252 upper case of a lower-case letter, the byte itself otherwise.
std::uint8_t UpperCase(std::uint8_t c)
{
    if (c >= 'a' && c <= 'z') return std::uint8_t(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return std::uint8_t(c - 32);
    switch (c) {
    case 0x9A: return 0x8A;  // š
    case 0x9C: return 0x8C;  // œ
    case 0x9E: return 0x8E;  // ž
    case 0xFF: return 0x9F;  // ÿ
    default: return c;
    }
}

// The ending of rule variant `e` (below kRuleEndings) into `out`: nothing,
// 0-9, 00-99, 1950-2029. Returns its length.
std::size_t Ending(std::size_t e, std::uint8_t* out)
{
    if (e == 0) return 0;
    if (e <= 10) {
        out[0] = std::uint8_t('0' + (e - 1));
        return 1;
    }
    if (e <= 110) {
        const std::size_t v = e - 11;
        out[0] = std::uint8_t('0' + v / 10);
        out[1] = std::uint8_t('0' + v % 10);
        return 2;
    }
    const std::size_t year = 1950 + (e - 111);
    out[0] = std::uint8_t('0' + year / 1000);
    out[1] = std::uint8_t('0' + year / 100 % 10);
    out[2] = std::uint8_t('0' + year / 10 % 10);
    out[3] = std::uint8_t('0' + year % 10);
    return 4;
}

}  // namespace

std::uint64_t Mask::Size() const
{
    std::uint64_t size = 1;
    for (const auto& p : positions) size *= p.size();
    return size;
}

void Mask::KeyAt(std::uint64_t number, std::uint8_t* out) const
{
    for (std::size_t i = positions.size(); i-- > 0;) {
        const auto& p = positions[i];
        out[i] = p[number % p.size()];
        number /= p.size();
    }
}

std::optional<Mask> ParseMask(std::string_view utf8, std::string& error)
{
    Mask mask;
    for (std::size_t at = 0; at < utf8.size();) {
        if (utf8[at] == '?') {
            if (at + 1 == utf8.size()) {
                error = "Die Maske endet mit einem einzelnen „?“; ein Fragezeichen selbst ist „??“.";
                return std::nullopt;
            }
            auto set = CharacterClass(utf8[at + 1]);
            if (!set) {
                const std::size_t n = SequenceLength(static_cast<unsigned char>(utf8[at + 1]));
                error = "Unbekannte Zeichenklasse „?" + std::string(utf8.substr(at + 1, n)) +
                        "“ in der Maske; erlaubt sind ?l, ?u, ?d, ?s, ?a, ?h und ??.";
                return std::nullopt;
            }
            mask.positions.push_back(std::move(*set));
            at += 2;
            continue;
        }
        const std::size_t n = std::min(SequenceLength(static_cast<unsigned char>(utf8[at])), utf8.size() - at);
        char byte[4];
        const auto converted = Utf8ToWindows1252(utf8.substr(at, n), std::span(byte, 1));
        if (!converted || *converted != 1) {
            error = "Die Maske enthält ein Zeichen außerhalb von Windows-1252.";
            return std::nullopt;
        }
        mask.positions.push_back({std::uint8_t(byte[0])});
        at += n;
    }
    if (mask.positions.empty()) {
        error = "Die Maske ist leer.";
        return std::nullopt;
    }
    std::uint64_t size = 1;
    for (const auto& p : mask.positions) {
        if (__builtin_mul_overflow(size, std::uint64_t(p.size()), &size)) {
            error = "Die Maske beschreibt 2^64 Schlüssel oder mehr; teilen Sie sie in kürzere auf.";
            return std::nullopt;
        }
    }
    return mask;
}

MaskCursor::MaskCursor(const Mask& mask, std::uint64_t number)
    : mask_(mask),
      digits_(mask.positions.size()),
      key_(mask.positions.size()),
      last_(mask.positions.back().data()),
      lastSize_(mask.positions.back().size())
{
    for (std::size_t i = digits_.size(); i-- > 0;) {
        const std::size_t n = mask.positions[i].size();
        digits_[i] = number % n;
        number /= n;
        key_[i] = mask.positions[i][digits_[i]];
    }
}

void MaskCursor::Carry()
{
    digits_.back() = 0;
    key_.back() = last_[0];
    for (std::size_t i = digits_.size() - 1; i-- > 0;) {
        const auto& p = mask_.positions[i];
        if (++digits_[i] < p.size()) {
            key_[i] = p[digits_[i]];
            return;
        }
        digits_[i] = 0;
        key_[i] = p[0];
    }
}

std::optional<Part> ParsePart(std::string_view text)
{
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    Part part;
    auto number = [](std::string_view digits, std::uint64_t& value) {
        if (digits.empty() || digits.front() == '+' || digits.front() == '-') return false;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return ec == std::errc() && end == digits.data() + digits.size();
    };
    if (!number(text.substr(0, slash), part.index) || !number(text.substr(slash + 1), part.count)) return std::nullopt;
    if (part.index < 1 || part.index > part.count) return std::nullopt;
    return part;
}

namespace {

// floor(a * b / c) for b <= c, exact on targets without a 128-bit integer
// (32-bit ARM and x86): the product's 128 bits divided one bit at a time.
std::uint64_t MultiplyThenDivide(std::uint64_t a, std::uint64_t b, std::uint64_t c)
{
    const std::uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
    const std::uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
    const std::uint64_t ll = aLow * bLow, lh = aLow * bHigh, hl = aHigh * bLow, hh = aHigh * bHigh;
    const std::uint64_t middle = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    const std::uint64_t low = (middle << 32) | (ll & 0xFFFFFFFFu);
    const std::uint64_t high = hh + (lh >> 32) + (hl >> 32) + (middle >> 32);
    std::uint64_t quotient = 0, remainder = 0;
    for (int bit = 127; bit >= 0; --bit) {
        const bool carry = remainder >> 63;
        remainder = (remainder << 1) | ((bit >= 64 ? high >> (bit - 64) : low >> bit) & 1);
        quotient <<= 1;
        if (carry || remainder >= c) {
            remainder -= c;
            quotient |= 1;
        }
    }
    return quotient;
}

} // namespace

std::pair<std::uint64_t, std::uint64_t> PartRange(std::uint64_t size, Part part)
{
    auto bound = [&](std::uint64_t k) { return MultiplyThenDivide(size, k, part.count); };
    return {bound(part.index - 1), bound(part.index)};
}

std::size_t RuleVariant(std::span<const std::uint8_t> word, std::size_t variant, std::uint8_t* out)
{
    const bool capitalised = variant >= kRuleEndings;
    if (capitalised && (word.empty() || UpperCase(word[0]) == word[0])) return 0;
    std::copy(word.begin(), word.end(), out);
    if (capitalised) out[0] = UpperCase(word[0]);
    return word.size() + Ending(variant % kRuleEndings, out + word.size());
}

WordListReader::WordListReader(int fd, std::size_t chunkBytes)
    : fd_(fd), buffer_(std::max(chunkBytes, kMaxWordBytes + 2))
{
}

bool WordListReader::Fill(const std::atomic<int>* stop)
{
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    while (!eof_ && end_ < buffer_.size()) {
        if (stop) {
            // A pipe or a terminal can keep a read waiting for ever; the
            // search must still stop at once.
            const bool ready = WaitReadable(fd_, 100);
            if (stop->load() != 0) {
                stopped_ = true;
                return false;
            }
            if (!ready) continue;
        }
        const ssize_t n = FileLayer::System().Read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        if (n == 0) {
            eof_ = true;
            break;
        }
        end_ += std::size_t(n);
        bytesRead_ += std::uint64_t(n);
        // Enough for a chunk: do not wait on a slow pipe to fill the rest.
        if (std::memchr(buffer_.data() + end_ - std::size_t(n), '\n', std::size_t(n))) break;
    }
    return true;
}

WordListReader::Status WordListReader::Next(Chunk& chunk, const std::atomic<int>* stop)
{
    chunk.data.clear();
    chunk.lines = 0;
    chunk.overlong = false;
    for (;;) {
        const char* begin = buffer_.data() + begin_;
        const std::size_t have = end_ - begin_;
        const void* first = std::memchr(begin, '\n', have);
        if (skipping_ && (first || eof_)) {
            // The end of a line too long for the buffer: one line, no key.
            begin_ = first ? begin_ + std::size_t(static_cast<const char*>(first) - begin) + 1 : end_;
            skipping_ = false;
            chunk.firstLine = lines_++;
            chunk.lines = 1;
            chunk.overlong = true;
            return Status::Chunk;
        }
        if (skipping_) {
            begin_ = end_;
        } else if (first || (eof_ && have > 0)) {
            // Whole lines up to the last newline in the buffer; at the end
            // of the input, the rest too.
            std::size_t n = have;
            if (!eof_) {
                while (begin[n - 1] != '\n') --n;
            }
            const std::size_t newlines = std::size_t(std::count(begin, begin + n, '\n'));
            chunk.data.assign(begin, begin + n);
            chunk.firstLine = lines_;
            chunk.lines = newlines + (begin[n - 1] == '\n' ? 0 : 1);
            lines_ += chunk.lines;
            begin_ += n;
            return Status::Chunk;
        } else if (have == buffer_.size()) {
            // A full buffer and no newline: a line longer than any key.
            skipping_ = true;
            begin_ = end_;
        }
        if (eof_ && !skipping_) return Status::End;
        if (!Fill(stop)) {
            if (stopped_) return Status::Stopped;
            if (error_) return Status::Failed;
        }
    }
}

}  // namespace zarvelo::recover
