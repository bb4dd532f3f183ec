#include "lua32/Allocator.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include <sys/mman.h>

#include "lua32/State.h"

namespace lua32 {

namespace {

#if defined(LUA32_ASAN)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr std::size_t kClassBytes = 16;                     // classes up to 1 KB
constexpr std::size_t kUpperClassBytes = 128;               // classes above 1 KB
constexpr std::size_t kUpperFirst = 1024 / kClassBytes + 1; // the class of 1152 bytes
constexpr std::size_t kSlabHead = 16; // the link to the next slab and its size, keeping blocks aligned
// From this size on a slab is mapped, and its pages are made a stretch of this many bytes at a time
// before its blocks reach them.
constexpr std::size_t kPopulatedSlabBytes = std::size_t{256} << 10;
constexpr std::size_t kPopulateBytes = std::size_t{128} << 10;
static_assert(Allocator::kFirstSlabBytes % kClassBytes == 0);
static_assert(kUpperFirst + (Allocator::kSlabMost - 1024) / kUpperClassBytes == Allocator::kClasses);

constexpr std::size_t ClassBytes(std::size_t cls) {
    return Allocator::ClassBytes(cls);
}
static_assert(ClassBytes(kUpperFirst - 1) == 1024 && ClassBytes(kUpperFirst) == 1152);
static_assert(ClassBytes(Allocator::kClasses - 1) == Allocator::kSlabMost);

struct SlabHead {
    void* next;
    std::size_t bytes;
};
static_assert(sizeof(SlabHead) == kSlabHead);

void* MapSlab(std::size_t bytes) {
#if defined(LUA32_ASAN)
    // from the C library, whose blocks the leak checker reads for the pointers they hold
    return std::malloc(bytes);
#endif
    if (bytes < kPopulatedSlabBytes)
        return std::malloc(bytes);
    if (bytes < Allocator::kHugeSlabBytes) {
        void* slab = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return slab == MAP_FAILED ? nullptr : slab;
    }
    // A slab of a huge page: mapped at twice its size, and what lies outside its alignment given
    // back.
    constexpr std::size_t huge = Allocator::kHugeSlabBytes;
    auto* area = static_cast<char*>(
        mmap(nullptr, 2 * huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (area == MAP_FAILED)
        return nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(area);
    char* slab = area + ((huge - at % huge) % huge);
    if (slab > area)
        munmap(area, static_cast<std::size_t>(slab - area));
    if (slab + huge < area + 2 * huge)
        munmap(slab + huge, static_cast<std::size_t>(area + 2 * huge - (slab + huge)));
    madvise(slab, huge, MADV_HUGEPAGE);
    return slab;
}

void UnmapSlab(void* slab, std::size_t bytes) {
#if defined(LUA32_ASAN)
    Allocator::Unpoison(slab, bytes); // poisoned memory given back would stay poisoned
    std::free(slab);
    return;
#endif
    if (bytes < kPopulatedSlabBytes)
        std::free(slab);
    else
        munmap(slab, bytes);
}

} // namespace

// The largest class that `bytes` (a multiple of 16) holds whole.
static std::size_t ClassWithin(std::size_t bytes) {
    if (bytes <= 1024)
        return bytes / kClassBytes;
    std::size_t cls = std::min(Allocator::ClassOf(bytes), Allocator::kClasses - 1);
    while (ClassBytes(cls) > bytes)
        --cls;
    return cls;
}

// A block of class `cls` from the newest slab, or from a new one; what the old slab has left (less
// than the block) goes on the list of the largest class it holds once the new slab is there. A slab
// refused leaves the old one's rest to be carved: it is never both carved and listed.
[[gnu::noinline]] void* Allocator::Carve(std::size_t cls) {
    const std::size_t bytes = ClassBytes(cls);
    if (static_cast<std::size_t>(m_carveEnd - m_carve) < bytes) {
        const std::size_t slabBytes =
            m_slabBytes == 0 ? kFirstSlabBytes : std::min(2 * m_slabBytes, kMostSlabBytes);
        if (!Allowed(slabBytes))
            return nullptr;
        auto* slab = static_cast<char*>(MapSlab(slabBytes));
        if (!slab)
            return nullptr;
        m_held += slabBytes;
        const auto rest = static_cast<std::size_t>(m_carveEnd - m_carve);
        if (rest >= kClassBytes)
            PutSmall(m_carve, ClassWithin(rest));
        const SlabHead head{m_slabs, slabBytes};
        std::memcpy(slab, &head, sizeof head);
        m_slabs = slab;
        m_slabBytes = slabBytes;
        m_carve = slab + kSlabHead;
        m_carveEnd = slab + slabBytes;
        m_populated = slabBytes < kPopulatedSlabBytes ? m_carveEnd : slab;
        Poison(m_carve, static_cast<std::size_t>(m_carveEnd - m_carve));
    }
    void* block = m_carve;
    m_carve += bytes;
    if (m_carve > m_populated && !kSanitized) [[unlikely]] {
        // The pages of the next stretch made in one call (a huge slab's whole page): a fault for
        // each page as a block first touches it costs more. A kernel that cannot leaves them to
        // their faults.
        const std::size_t stretch =
            m_slabBytes >= kHugeSlabBytes
                ? m_slabBytes
                : std::min(kPopulateBytes, static_cast<std::size_t>(m_carveEnd - m_populated));
        madvise(m_populated, stretch, MADV_POPULATE_WRITE);
        m_populated += stretch;
    }
    return block;
}

[[gnu::noinline]] void* Allocator::TakeLarge(std::size_t size) {
    const std::size_t bytes = sizeof(LargeHeader) + size;
    if (bytes < size || !Allowed(bytes))
        return nullptr;
    auto* h = static_cast<LargeHeader*>(std::malloc(bytes));
    if (!h)
        return nullptr;
    h->bytes = bytes;
    m_held += bytes;
    h->prev = &m_large;
    h->next = m_large.next;
    m_large.next->prev = h;
    m_large.next = h;
    return h + 1;
}

void Allocator::GiveLarge(void* block) {
    LargeHeader* h = static_cast<LargeHeader*>(block) - 1;
    h->prev->next = h->next;
    h->next->prev = h->prev;
    m_held -= h->bytes;
    std::free(h);
}

void* Allocator::TakeApart(std::size_t size) {
    return TakeLarge(size);
}

void Allocator::GiveApart(void* block) {
    if (block)
        GiveLarge(block);
}

void Allocator::GiveBackEverything() {
    for (LargeHeader* h = m_large.next; h != &m_large;) {
        LargeHeader* next = h->next;
        std::free(h);
        h = next;
    }
    m_large.prev = m_large.next = &m_large;
    while (void* slab = m_slabs) {
        SlabHead head;
        std::memcpy(&head, slab, sizeof head);
        m_slabs = head.next;
        UnmapSlab(slab, head.bytes);
    }
    m_slabBytes = 0;
    m_held = 0;
    m_populated = nullptr;
    for (void*& head : m_free)
        head = nullptr;
    m_carve = m_carveEnd = nullptr;
}

void* AllocateBytes(State& state, std::size_t size) {
    if (state.gate && !state.gate(state.bytes, size))
        Raise(state, "not enough memory");
    void* block = state.heap.Take(size);
    if (!block) [[unlikely]]
        Raise(state, "not enough memory");
    state.bytes += size;
    return block;
}

void FreeBytes(State& state, void* block, std::size_t size) {
    if (!block)
        return;
    state.bytes -= size;
    state.heap.Give(block, size);
}

void* AllocateRaw(State& state, std::size_t size) {
    void* block = state.heap.Take(size);
    if (!block) [[unlikely]]
        throw std::bad_alloc();
    return block;
}

void FreeRaw(State& state, void* block, std::size_t size) {
    if (block)
        state.heap.Give(block, size);
}

void* AllocateApart(State& state, std::size_t size) {
    void* block = state.heap.TakeApart(size);
    if (!block) [[unlikely]]
        throw std::bad_alloc();
    return block;
}

void FreeApart(State& state, void* block) {
    state.heap.GiveApart(block);
}

} // namespace lua32
