// The program's blocks from operator new (the runtime's vectors and texts, the engine's strings and
// records) refused through the same seam as the runtime's own calls to the C library, and a count of
// the blocks asked that refuses the one numbered n. Include it in one file of a test program: it
// replaces the program's operator new.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#include "lua32/SystemMemory.h"

// The compiler takes the frees below for frees of what `new` made: they are of what malloc made.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t bytes) {
    if (lua32::SystemRefuses(bytes))
        throw std::bad_alloc();
    if (void* block = std::malloc(bytes ? bytes : 1))
        return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t bytes) {
    return operator new(bytes);
}

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    if (lua32::SystemRefuses(bytes))
        return nullptr;
    return std::malloc(bytes ? bytes : 1);
}

void* operator new[](std::size_t bytes, const std::nothrow_t& nothrow) noexcept {
    return operator new(bytes, nothrow);
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete[](void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

namespace lua32::test {

// The C library's blocks counted from the moment a refusal is armed: the one numbered `refused`
// is refused (every one from it on when `all`).
struct Refusal {
    long asked = 0;
    long refused = -1;
    bool all = false;
};
inline Refusal gRefusal;

inline bool RefuseArmed(std::size_t) {
    const long n = gRefusal.asked++;
    return gRefusal.all ? n >= gRefusal.refused : n == gRefusal.refused;
}

inline void Arm(long refused, bool all) {
    gRefusal = Refusal{0, refused, all};
    gSystemRefusal = RefuseArmed;
}

// Ends the refusal; the blocks asked since it was armed.
inline long Disarm() {
    gSystemRefusal = nullptr;
    return gRefusal.asked;
}

} // namespace lua32::test
