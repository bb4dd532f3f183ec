/*
 * Gets page-granular memory straight from the kernel, and moves, trims, prefaults or returns it.
 * Each call that maps or grows memory first asks the refusal hook, then turns MAP_FAILED into
 * null, so callers test for one failure value. The mappings carry no header, so the caller must
 * keep each block's size and hand it back to grow or unmap.
 */
#include "lua32/SystemMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace lua32 {

SystemRefusal gSystemRefusal = nullptr;

std::size_t SystemPageBytes() {
    static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

void* SystemMap(std::size_t bytes) {
    if (SystemRefuses(bytes))
        return nullptr;
    void* block =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void* SystemMapHuge(std::size_t bytes, std::size_t reserve) {
    if (SystemRefuses(bytes))
        return nullptr;
    // Release must pass this larger size, or the reserved tail stays mapped.
    bytes = std::max(bytes, reserve);
    if (bytes > SIZE_MAX - kHugePageBytes)
        return nullptr;
    // Mapped a huge page longer, and what lies outside the alignment given back.
    const std::size_t mapped = bytes + kHugePageBytes;
    // Not populated, unlike SystemMap: that would fill the reserve and the ends trimmed below.
    auto* area =
        static_cast<char*>(mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (area == MAP_FAILED)
        return nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(area);
    // An area 0x1000 past a huge page boundary moves up 0x1ff000; the outer remainder keeps an
    // aligned area where it is.
    char* block = area + (kHugePageBytes - at % kHugePageBytes) % kHugePageBytes;
    if (block > area)
        munmap(area, static_cast<std::size_t>(block - area));
    const std::uintptr_t page = SystemPageBytes();
    // Rounded up because munmap needs a page-aligned start.
    char* const end = block + ((bytes + page - 1) & ~(page - 1));
    if (end < area + mapped)
        munmap(end, static_cast<std::size_t>(area + mapped - end));
#if defined(MADV_HUGEPAGE)
    madvise(block, bytes, MADV_HUGEPAGE);
#endif
    return block;
}

void* SystemGrowMapping(void* block, std::size_t bytes, std::size_t grown) {
    // Asked for the whole new size, not the increase.
    if (SystemRefuses(grown))
        return nullptr;
    void* moved = mremap(block, bytes, grown, MREMAP_MAYMOVE);
    return moved == MAP_FAILED ? nullptr : moved;
}

void SystemUnmap(void* block, std::size_t bytes) {
    if (block)
        munmap(block, bytes);
}

void MakePagesReady(char* from, char* to) {
#if defined(MADV_POPULATE_WRITE)
    const std::uintptr_t page = SystemPageBytes();
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(from) & ~(page - 1);
    // With 4096-byte pages, 5000 to 13000 covers 4096 to 12288.
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)from;
    (void)to;
#endif
}

bool GiveBackPages(char* from, char* to, char*& first, char*& last) {
    const std::uintptr_t page = SystemPageBytes();
    // Rounds inward, since partly covered pages hold bytes outside the range: 5000 to 13000 gives
    // 8192 to 12288.
    first = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1));
    last = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(to) & ~(page - 1));
    if (last <= first) {
        first = last = from;
        return true;
    }
    return madvise(first, static_cast<std::size_t>(last - first), MADV_DONTNEED) == 0;
}

} // namespace lua32
