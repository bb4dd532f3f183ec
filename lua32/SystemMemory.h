// The runtime's own storage from the C library (its buffers, the stack), through one seam: a test
// makes it refuse as the C library does under an address-space limit, and checks that each refusal
// ends as the language's "not enough memory".
#pragma once

#include <cstddef>
#include <cstdlib>

namespace lua32 {

// Null (the default) lets the C library answer; else a block of `bytes` it returns true for is
// refused. Tests only.
using SystemRefusal = bool (*)(std::size_t bytes);
extern SystemRefusal gSystemRefusal;

inline bool SystemRefuses(std::size_t bytes) {
    return gSystemRefusal && gSystemRefusal(bytes);
}

inline void* SystemRealloc(void* block, std::size_t bytes) {
    return SystemRefuses(bytes) ? nullptr : std::realloc(block, bytes);
}

inline void* SystemCalloc(std::size_t count, std::size_t bytes) {
    return SystemRefuses(count * bytes) ? nullptr : std::calloc(count, bytes);
}

// A mapping of its own of `bytes` zeroed bytes, null when refused; given back whole by SystemUnmap.
// For a large block that grows by doubling and is freed within one task: freed back to the C
// library, it would raise the size from which the library maps blocks, and what the heap serves
// after it would stay in the heap once freed. Its pages are made at once, for a block whose pages
// are all written soon and in no order (a fault for each page costs more than the page).
void* SystemMap(std::size_t bytes);
void SystemUnmap(void* block, std::size_t bytes);

// The system's page.
std::size_t SystemPageBytes();
// A huge page, where the kernel has them.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
// A mapping of its own of `bytes` zeroed bytes that begins on a huge page and asks for them (a
// hint), null when refused; given back by SystemUnmap. For a block of a huge page or more that is
// read at random throughout (a slab, a table's slots): with small pages, most of those reads first
// wait for the page's address, and each page's first touch costs a fault. `reserve`, when larger,
// is the mapping's size: room to grow into that holds no memory until written (the refusal is
// asked of `bytes`).
void* SystemMapHuge(std::size_t bytes, std::size_t reserve = 0);
// The mapping `block` of `bytes` grown to `grown` bytes, moved where it must be (no byte copied);
// null when refused, the mapping left as it was.
void* SystemGrowMapping(void* block, std::size_t bytes, std::size_t grown);

// The system's whole pages within [from, to), given back to it: read again, they are zeros. Sets
// [first, last) to them (empty when the range holds none); false where the system refuses.
bool GiveBackPages(char* from, char* to, char*& first, char*& last);
// Makes the pages of [from, to) present and writable in one call, rather than one fault for each
// page as a copy first touches it: on a large block those faults cost more than the copy. From the
// page that holds `from` (a block's first page holds its head too) to the one that holds `to`, so
// that one stretch ends where the next begins. Only a hint; where the system refuses it, the pages
// fault in as before.
void MakePagesReady(char* from, char* to);

inline void GiveBackPages(char* from, char* to) {
    char* first;
    char* last;
    GiveBackPages(from, to, first, last);
}

} // namespace lua32
