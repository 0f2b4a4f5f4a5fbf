#include "core/key/secret_memory.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include "core/key/secret_pages.h"
#include "core/key/secure_wipe.h"

namespace zarvelo {

namespace {

// Wiped regions kept for reuse, so that a run's key schedules and an
// identify's thousands of trial keys cost no system call each. Beyond this
// many, and larger ones (a key file's long first line), are given back.
constexpr std::size_t kKeptRegions = 64;
constexpr std::size_t kKeptRegionBytes = 64 << 10;

struct Region {
    void* data;
    std::size_t size;
};

struct SecretState {
    std::mutex mutex;
    std::size_t guards = 0;
    int dumpableBefore = 1;
    std::vector<Region> kept;
};

// Never destroyed: a guard or a box may outlive static destruction (a
// thread that the end of the program does not join).
SecretState& State()
{
    static SecretState* state = new SecretState;
    return *state;
}

using detail::ZeroSecret;

std::size_t WholePages(std::size_t size)
{
    const std::size_t page = detail::SecretPageSize();
    return std::max<std::size_t>(1, (size + page - 1) / page) * page;
}

// One more holder of key material: the first makes the process
// non-dumpable.
void Hold()
{
    SecretState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.guards++ > 0) return;
    s.dumpableBefore = detail::ForbidDumps();
}

// One fewer: the last sets dumpability back.
void Let()
{
    SecretState& s = State();
    std::lock_guard lock(s.mutex);
    if (--s.guards > 0) return;
    detail::AllowDumps(s.dumpableBefore);
}

}  // namespace

KeyHeldGuard::KeyHeldGuard() { Hold(); }
KeyHeldGuard::~KeyHeldGuard() { Let(); }

void* AllocateSecret(std::size_t size)
{
    size = WholePages(size);
    Hold();
    SecretState& s = State();
    {
        std::lock_guard lock(s.mutex);
        // The last released first: its pages are the likeliest in the cache.
        const auto it = std::find_if(s.kept.rbegin(), s.kept.rend(), [&](const Region& r) { return r.size == size; });
        if (it != s.kept.rend()) {
            void* data = it->data;
            s.kept.erase(std::next(it).base());
            return data;
        }
    }
    try {
        return detail::MapSecretPages(size);
    } catch (...) {
        Let();
        throw;
    }
}

void ReleaseSecret(void* data, std::size_t size)
{
    if (!data) return;
    size = WholePages(size);
    ZeroSecret(data, size);
    SecretState& s = State();
    {
        std::lock_guard lock(s.mutex);
        if (s.kept.size() < kKeptRegions && size <= kKeptRegionBytes) {
            s.kept.push_back({data, size});
            data = nullptr;
        }
    }
    if (data) detail::UnmapSecretPages(data, size);
    Let();
}

// --- SecretString ----------------------------------------------------------

char* SecretString::Empty()
{
    static char empty = '\0';
    return &empty;
}

void SecretString::Release()
{
    if (!data_) return;
    ReleaseSecret(data_, capacity_ + 1);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

SecretString::SecretString(SecretString&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0))
{
}

SecretString& SecretString::operator=(const SecretString& other)
{
    if (this != &other) assign(other.view());
    return *this;
}

SecretString& SecretString::operator=(SecretString&& other) noexcept
{
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void SecretString::reserve(std::size_t capacity)
{
    if (capacity <= capacity_ && data_) return;
    // Whole pages are taken anyway.
    const std::size_t bytes = WholePages(capacity + 1);
    auto* bigger = static_cast<char*>(AllocateSecret(bytes));
    if (size_) std::memcpy(bigger, data_, size_);
    const std::size_t size = size_;
    Release();
    data_ = bigger;
    size_ = size;
    capacity_ = bytes - 1;
}

SecretString& SecretString::assign(std::string_view text)
{
    // `text` may lie in this string itself.
    if (text.size() > capacity_ || !data_) reserve(text.size());
    std::memmove(data_, text.data(), text.size());
    if (size_ > text.size()) ZeroSecret(data_ + text.size(), size_ - text.size());
    size_ = text.size();
    data_[size_] = '\0';
    return *this;
}

SecretString& SecretString::append(std::string_view more)
{
    if (more.empty()) return *this;
    if (size_ + more.size() > capacity_ || !data_) {
        // `more` may lie in this string itself, which moves.
        const bool inside = data_ && more.data() >= data_ && more.data() < data_ + size_;
        const std::size_t offset = inside ? std::size_t(more.data() - data_) : 0;
        reserve(std::max(2 * capacity_, size_ + more.size()));
        if (inside) more = std::string_view(data_ + offset, more.size());
    }
    std::memmove(data_ + size_, more.data(), more.size());
    size_ += more.size();
    data_[size_] = '\0';
    return *this;
}

void SecretString::resize(std::size_t size)
{
    if (size > capacity_ || !data_) reserve(size);
    if (size < size_) ZeroSecret(data_ + size, size_ - size);
    // Beyond size_ the region holds zeros: fresh, or wiped when it shrank.
    size_ = size;
    data_[size_] = '\0';
}

void SecretString::clear()
{
    if (data_) ZeroSecret(data_, size_);
    size_ = 0;
}

}  // namespace zarvelo
