#include "core/files/temporary_names.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <new>

#include "core/files/platform.h"

namespace zarvelo {

// A handler may touch nothing but lock-free atomics and memory that stays
// put: the entries are fixed slots in blocks that are added when all are
// taken and never freed, so the handler walks a chain that only grows.
struct RegisteredName::Slot {
    std::atomic<bool> taken{false};
    std::atomic<bool> named{false};
    char path[PATH_MAX];
};

namespace {

struct Block {
    static constexpr std::size_t kSlots = 16;
    RegisteredName::Slot slots[kSlots];
    std::atomic<Block*> next{nullptr};
};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<Block*>::is_always_lock_free,
              "a signal handler reads the registry");

Block g_first;

}  // namespace

RegisteredName::RegisteredName(const std::string& path)
{
    if (path.size() >= PATH_MAX) return;
    for (Block* block = &g_first; block;) {
        for (Slot& slot : block->slots) {
            bool free = false;
            if (!slot.taken.compare_exchange_strong(free, true)) continue;
            std::memcpy(slot.path, path.c_str(), path.size() + 1);
            slot.named.store(true, std::memory_order_release);
            slot_ = &slot;
            return;
        }
        Block* next = block->next.load(std::memory_order_acquire);
        if (!next) {
            Block* added = new (std::nothrow) Block;
            if (!added) return;
            if (block->next.compare_exchange_strong(next, added, std::memory_order_acq_rel)) {
                next = added;
            } else {
                delete added;  // another thread added one first: `next` is that one
            }
        }
        block = next;
    }
}

RegisteredName& RegisteredName::operator=(RegisteredName&& other) noexcept
{
    if (this != &other) {
        Forget();
        slot_ = other.slot_;
        other.slot_ = nullptr;
    }
    return *this;
}

void RegisteredName::Forget()
{
    if (!slot_) return;
    slot_->named.store(false, std::memory_order_release);
    slot_->taken.store(false, std::memory_order_release);
    slot_ = nullptr;
}

void RemoveNamedTemporaries()
{
    for (Block* block = &g_first; block; block = block->next.load(std::memory_order_acquire))
        for (RegisteredName::Slot& slot : block->slots)
            if (slot.named.load(std::memory_order_acquire)) RemoveFileNow(slot.path);
}

}  // namespace zarvelo
