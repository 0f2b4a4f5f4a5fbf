#pragma once

// Memory for key material that no core dump, swap file or other process of
// the user gets to see: the key text, the folded keys and the key schedules.
//
// While any of it is held, the process is not dumpable (no core dump, also
// not on a second Ctrl+\, whose default action dumps; no ptrace and no
// /proc/PID/mem for other processes of the user). When the last is released
// it is dumpable again, as the dialog goes on after a run. The pages are
// locked against swapping where RLIMIT_MEMLOCK allows it (else the program
// goes on without), left out of core dumps that are written all the same
// (gcore), and wiped on release.

#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/key/secure_wipe.h"

namespace zarvelo {

// Holds the process non-dumpable for as long as any guard lives, and sets
// it back to what it was when the last one ends. Every secret allocation
// holds one; a caller holds one of its own where a key sits elsewhere (the
// environment, a terminal's buffer) or is about to arrive.
class KeyHeldGuard {
public:
    KeyHeldGuard();
    ~KeyHeldGuard();
    KeyHeldGuard(const KeyHeldGuard&) = delete;
    KeyHeldGuard& operator=(const KeyHeldGuard&) = delete;
};

// `size` bytes of zeros, page-aligned, in memory as above; throws
// std::bad_alloc as new does when there is none. Released pages are wiped
// and kept for the next allocation of their size.
void* AllocateSecret(std::size_t size);
void ReleaseSecret(void* data, std::size_t size);

// One T in secret memory, value-initialised, destroyed and wiped with the box.
template <class T>
class SecretBox {
    static_assert(alignof(T) <= 4096, "secret memory is page-aligned");

public:
    SecretBox() : value_(new (AllocateSecret(sizeof(T))) T{}) {}
    ~SecretBox()
    {
        value_->~T();
        ReleaseSecret(value_, sizeof(T));
    }
    SecretBox(const SecretBox&) = delete;
    SecretBox& operator=(const SecretBox&) = delete;

    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

private:
    T* value_;
};

// Storage in secret memory for a std::vector of key material (the many
// keys a search tries at once): wiped whenever the vector lets it go.
template <class T>
struct SecretAllocator {
    using value_type = T;
    SecretAllocator() = default;
    template <class U>
    SecretAllocator(const SecretAllocator<U>&)
    {
    }
    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(AllocateSecret(n * sizeof(T)));
    }
    void deallocate(T* data, std::size_t n) { ReleaseSecret(data, n * sizeof(T)); }
    friend bool operator==(const SecretAllocator&, const SecretAllocator&) { return true; }
};

template <class T>
using SecretVector = std::vector<T, SecretAllocator<T>>;

// A key as text, in secret memory: growing moves it to a larger region and
// wipes the old one, so that no copy stays behind in memory that was freed
// (std::string leaves one on every reallocation, and keeps short texts in
// the object itself, on the stack). Empty, it holds no memory.
class SecretString {
public:
    SecretString() = default;
    explicit SecretString(std::string_view text) { assign(text); }
    SecretString(const SecretString& other) : SecretString(other.view()) {}
    SecretString(SecretString&& other) noexcept;
    SecretString& operator=(const SecretString& other);
    SecretString& operator=(SecretString&& other) noexcept;
    SecretString& operator=(std::string_view text) { return assign(text); }
    ~SecretString() { Release(); }

    SecretString& assign(std::string_view text);
    SecretString& assign(const char* text, std::size_t size) { return assign(std::string_view(text, size)); }
    SecretString& append(std::string_view more);
    void push_back(char c) { append(std::string_view(&c, 1)); }
    void pop_back() { data_[--size_] = '\0'; }
    // New bytes are zeros.
    void resize(std::size_t size);
    void reserve(std::size_t capacity);
    // Wipes the text; the memory stays for the next.
    void clear();

    char* data() { return data_ ? data_ : Empty(); }
    const char* data() const { return data_ ? data_ : Empty(); }
    const char* c_str() const { return data(); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    char back() const { return data_[size_ - 1]; }
    std::string_view view() const { return {data(), size_}; }
    operator std::string_view() const { return view(); }

    friend bool operator==(const SecretString& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const SecretString& a, const SecretString& b) { return a.view() == b.view(); }

private:
    static char* Empty();
    void Release();

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // bytes for text, without the terminator
};

inline void SecureWipe(SecretString& s)
{
    s.clear();
    WipeKeyResidue();
}

}  // namespace zarvelo
