#pragma once

#include <cstddef>
#include <string>

namespace zarvelo {

// Overwrites key material so that it does not outlive its run in memory; the
// compiler may not drop this store as dead. It also ends with
// WipeKeyResidue(), since copying the key leaves it in places that no buffer
// wipe reaches.
void SecureWipe(void* data, std::size_t size);

inline void SecureWipe(std::string& s)
{
    SecureWipe(s.data(), s.size());
    s.clear();
}

// Clears the vector registers and the unused stack below the caller.
//
// The C library's copy and string functions leave the bytes they moved in
// vector registers (on AVX-512 hosts in zmm16-zmm31, which nothing else
// overwrites), and a thread starts with a copy of its creator's registers.
// Wherever a function is still bound lazily (the C++ runtime, the C
// library's own calls of malloc and of the dynamic linker), its first call
// saves the whole register file to the stack, and so copies a key into dead
// stack that outlives the run. Threads that handle key material call this
// when they start and before they end; SecureWipe calls it for the thread
// that wipes.
//
// What it cannot reach: registers and stack of a thread at the moment a
// signal is delivered (the kernel saves them to the signal frame), and
// copies a caller keeps in live stack frames above it.
void WipeKeyResidue();

// Calls WipeKeyResidue() when a thread's work begins and when it ends.
struct ThreadKeyResidueWiper {
    ThreadKeyResidueWiper() { WipeKeyResidue(); }
    ~ThreadKeyResidueWiper() { WipeKeyResidue(); }
    ThreadKeyResidueWiper(const ThreadKeyResidueWiper&) = delete;
    ThreadKeyResidueWiper& operator=(const ThreadKeyResidueWiper&) = delete;
};

}  // namespace zarvelo
