#include "lua32/Allocator.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

#include "lua32/State.h"
#include "lua32/SystemMemory.h"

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
// From this size on a slab is mapped, and its pages are made a page of the allocator's at a time
// before its blocks reach them.
constexpr std::size_t kPopulatedSlabBytes = std::size_t{256} << 10;
// The pool is filled again when this much (or a quarter of the slabs) was freed since it last was.
constexpr std::size_t kReclaimLeast = std::size_t{1} << 20;
static_assert(Allocator::kFirstSlabBytes % kClassBytes == 0);
static_assert(kUpperFirst + (Allocator::kSlabMost - 1024) / kUpperClassBytes == Allocator::kClasses);

constexpr std::size_t ClassBytes(std::size_t cls) {
    return Allocator::ClassBytes(cls);
}
static_assert(ClassBytes(kUpperFirst - 1) == 1024 && ClassBytes(kUpperFirst) == 1152);
static_assert(ClassBytes(Allocator::kClasses - 1) == Allocator::kSlabMost);

// Slabs from the C library are aligned to the system's pages, so that a page of ours given back is
// given whole.
constexpr std::size_t kSystemPage = 4096;
static_assert(Allocator::kPageBytes % kSystemPage == 0);

// The pool keeps resident this many times the most the state's objects held lately, and forgets
// that most once this many times it was freed without reaching it again.
constexpr std::size_t kPoolOverLive = 4;
constexpr std::size_t kLiveForgotten = 8;

void* MapSlab(std::size_t bytes) {
#if !defined(LUA32_ASAN)
    if (bytes >= Allocator::kHugeSlabBytes)
        return SystemMapHuge(bytes);
#endif
    if (SystemRefuses(bytes))
        return nullptr;
#if defined(LUA32_ASAN)
    // from the C library, whose blocks the leak checker reads for the pointers they hold
    return std::aligned_alloc(kSystemPage, bytes);
#endif
    if (bytes < kPopulatedSlabBytes)
        return std::aligned_alloc(kSystemPage, bytes);
    void* slab = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return slab == MAP_FAILED ? nullptr : slab;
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

// A block of class `cls` from the page being carved, or from the next one.
[[gnu::noinline]] void* Allocator::Carve(std::size_t cls) {
    const std::size_t bytes = ClassBytes(cls);
    if (static_cast<std::size_t>(m_carveEnd - m_carve) < bytes && !NextPage())
        return nullptr;
    void* block = m_carve;
    m_carve += bytes;
    return block;
}

// The next page to carve: the newest slab's next, else a page of the pool (after a reclaim, when
// much was freed since the last), else the first of a new slab. What the old page has left (less
// than the block asked) goes on the list of the largest class it holds once the new page is there:
// a slab refused leaves the old page's rest to be carved, never both carved and listed.
bool Allocator::NextPage() {
    char* page = nullptr;
    if (m_next < m_slabEnd) {
        page = m_next;
        m_next += kPageBytes;
        // The page made in one call: a fault for each of its pages as blocks first touch them costs
        // more. A kernel that cannot leaves them to their faults.
        if (!kSanitized && m_slabBytes >= kPopulatedSlabBytes && m_slabBytes < kHugeSlabBytes)
            madvise(page, kPageBytes, MADV_POPULATE_WRITE);
    } else {
        if (m_pool.empty() && m_freed >= std::max(kReclaimLeast, m_slabsHeld / 4))
            Reclaim();
        if (m_pool.empty()) {
            page = NewSlab();
            // refused: what was freed in other classes first, then the reserve for the error
            if (!page && m_freed > 0)
                Reclaim();
            if (!page && m_pool.empty())
                return false;
        }
        if (!page)
            page = PopPool();
    }
    const auto rest = static_cast<std::size_t>(m_carveEnd - m_carve);
    if (rest >= kClassBytes)
        PutSmall(m_carve, ClassWithin(rest));
    m_carve = page;
    m_carveEnd = page + kPageBytes;
    return true;
}

// A slab, twice the last one's size up to 2 MB, whose first page is carved next. With the first,
// the reserve's pages, in a slab of their own that nothing touches until an error takes them.
char* Allocator::NewSlab() {
    const std::size_t slabBytes =
        m_slabBytes == 0 ? kFirstSlabBytes : std::min(2 * m_slabBytes, kMostSlabBytes);
    const bool first = m_slabList.empty();
    // A slab of 2 MB is one huge page, made whole when mapped (MapSlab): on small pages a load or a
    // level of many small objects pays a fault for each page and a miss of the translation cache for
    // each of their blocks, where one huge page costs the kernel a tenth of them.
    char* slab = AddSlab(slabBytes);
    if (!slab)
        return nullptr;
    m_slabsHeld += slabBytes;
    m_slabBytes = slabBytes;
    m_next = slab + kPageBytes;
    m_slabEnd = slab + slabBytes;
    if (!kSanitized && slabBytes >= kPopulatedSlabBytes)
        madvise(slab, slabBytes >= kHugeSlabBytes ? slabBytes : kPageBytes, MADV_POPULATE_WRITE);
    if (first) {
        // refused, the state goes without
        if (char* reserve = AddSlab(kReservePages * kPageBytes))
            for (; m_reserved < kReservePages; ++m_reserved)
                m_reserve[m_reserved] = reserve + m_reserved * kPageBytes;
    } else if (m_reserveOwed) {
        // a reserve an error took, from the slab's last pages where no freed pages gave it back
        while (m_reserved < kReservePages && m_slabEnd - m_next >= static_cast<std::ptrdiff_t>(kPageBytes)) {
            m_slabEnd -= kPageBytes;
            m_reserve[m_reserved++] = m_slabEnd;
        }
        m_reserveOwed = m_reserved < kReservePages;
    }
    return slab;
}

// A slab of `bytes` from the system, on the list, its pages counted and poisoned.
char* Allocator::AddSlab(std::size_t bytes) {
    const std::size_t pages = bytes / kPageBytes;
    if (!Allowed(bytes))
        return nullptr;
    try {
        // the books' room first: a slab the books cannot hold is a slab refused
        m_slabList.reserve(m_slabList.size() + 1);
        m_pool.reserve(m_pages + pages);
        m_pageFree.reserve(m_pages + pages);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    auto* slab = static_cast<char*>(MapSlab(bytes));
    if (!slab)
        return nullptr;
    m_held += bytes;
    const Slab record{slab, bytes, m_pages};
    m_slabList.insert(std::upper_bound(m_slabList.begin(), m_slabList.end(), record,
                                       [](const Slab& x, const Slab& y) { return x.at < y.at; }),
                      record);
    m_pages += pages;
    Poison(slab, bytes);
    return slab;
}

void Allocator::ReleaseReserve() {
    for (std::size_t i = 0; i < m_reserved; ++i)
        m_pool.push_back(m_reserve[i]); // within the room reserved with the slabs
    m_reserved = 0;
    m_reserveOwed = true;
}

// A page off the pool's top. One given back to the system is made again in one call, as a new
// slab's are.
char* Allocator::PopPool() {
    char* page = m_pool.back();
    m_pool.pop_back();
    m_poolLow = std::min(m_poolLow, m_pool.size());
    if (m_pool.size() < m_poolGiven) {
        m_poolGiven = m_pool.size();
        ++m_pagesTakenAgain;
        if (!kSanitized)
            madvise(page, kPageBytes, MADV_POPULATE_WRITE);
    }
    return page;
}

void Allocator::AfterCollection(std::size_t inUse) {
    // Only when the state uses less than a quarter of its slabs (it is past a peak), and a look
    // that finds few pages freed whole makes the next wait for twice as much freed: the walk of
    // the lists costs no more than the frees that come between two of them.
    if (m_freed > 0 && (m_reserveOwed || (m_freed >= m_reclaimDue && inUse < m_slabsHeld / 4))) {
        const std::size_t freed = m_freed;
        const std::size_t pages = m_pool.size() + m_reserved;
        Reclaim();
        const bool few = (m_pool.size() + m_reserved - pages) * kPageBytes < freed / 4;
        m_reclaimDue = few ? std::min(2 * m_reclaimDue, std::size_t{1} << 40) : kReclaimLeast;
    }
    // The most the objects held lately: raised by each collection that finds more, halved once
    // eight times as much was freed since without reaching it (a loop's garbage comes and goes
    // between collections, and one that finds it gone finds almost nothing in use).
    const std::size_t freedAll = m_freedBefore + m_freed;
    if (inUse >= m_liveHigh) {
        m_liveHigh = inUse;
        m_freedAtHigh = freedAll;
    } else if (freedAll - m_freedAtHigh > kLiveForgotten * m_liveHigh) {
        m_liveHigh = std::max(inUse, m_liveHigh / 2);
        m_freedAtHigh = freedAll;
    }
    // The pages below the pool's lowest since a collection were taken by no class since; the pool
    // is taken from its top, so those at its bottom are the longest unused. Those no class took in
    // kIdleCollections collections go back to the system (their memory, the page stays ours, made
    // again when taken) where the pool holds more resident than kPoolOverLive times the most the
    // objects held lately: a state past its peak does not keep it resident, and a loop whose
    // garbage comes and goes keeps what it takes again.
    std::size_t idle = m_poolLow;
    for (const std::size_t low : m_poolLows)
        idle = std::min(idle, low);
    const std::size_t resident = m_pool.size() - std::min(m_poolGiven, m_pool.size());
    const std::size_t kept = kPoolOverLive * m_liveHigh / kPageBytes;
    idle = resident > kept ? std::min(idle, m_poolGiven + (resident - kept)) : 0;
    for (std::size_t i = m_poolGiven; i < idle; ++i)
        GiveBackPage(m_pool[i]);
    if (idle > m_poolGiven) {
        m_pagesGivenBack += idle - m_poolGiven;
        m_poolGiven = idle;
    }
    std::copy(std::begin(m_poolLows) + 1, std::end(m_poolLows), std::begin(m_poolLows));
    m_poolLows[std::size(m_poolLows) - 1] = m_poolLow;
    m_poolLow = m_pool.size();
}

// The whole pages of the system's within one of ours, back to it: read again, they are zeros.
void Allocator::GiveBackPage(char* page) {
    GiveBackPages(page, page + kPageBytes);
}

// The index of the page that holds `block`, among every slab's pages.
std::size_t Allocator::PageOf(const void* block) const {
    const char* at = static_cast<const char*>(block);
    auto it = std::upper_bound(m_slabList.begin(), m_slabList.end(), at,
                               [](const char* a, const Slab& s) { return a < s.at; });
    --it;
    return it->firstPage + static_cast<std::size_t>(at - it->at) / kPageBytes;
}

void* Allocator::Link(void* block) {
    Unpoison(block, sizeof(void*));
    void* next;
    std::memcpy(&next, block, sizeof next);
    Poison(block, sizeof(void*));
    return next;
}

void Allocator::SetLink(void* block, void* next) {
    Unpoison(block, sizeof(void*));
    std::memcpy(block, &next, sizeof next);
    Poison(block, sizeof(void*));
}

// The pages whose every block is on a list leave the lists for the pool, where any class takes
// them: memory freed in one class serves the others. The page being carved stays.
void Allocator::Reclaim() {
    m_freedBefore += m_freed;
    m_freed = 0;
    m_pageFree.assign(m_pages, 0); // within the room reserved with the slabs
    for (std::size_t cls = 1; cls < kClasses; ++cls)
        for (void* b = m_free[cls]; b; b = Link(b))
            m_pageFree[PageOf(b)] += static_cast<std::uint32_t>(ClassBytes(cls));
    if (m_carve)
        m_pageFree[PageOf(m_carveEnd - 1)] = 0;
    bool any = false;
    for (std::uint32_t& bytes : m_pageFree) {
        bytes = bytes == kPageBytes;
        any = any || bytes;
    }
    for (std::size_t cls = 1; any && cls < kClasses; ++cls) {
        void* head = nullptr;
        void* last = nullptr;
        for (void* b = m_free[cls]; b;) {
            void* next = Link(b);
            if (!m_pageFree[PageOf(b)]) {
                if (last)
                    SetLink(last, b);
                else
                    head = b;
                last = b;
            }
            b = next;
        }
        if (last)
            SetLink(last, nullptr);
        m_free[cls] = head;
    }
    for (const Slab& slab : m_slabList)
        for (std::size_t k = 0; any && k < slab.bytes / kPageBytes; ++k)
            if (m_pageFree[slab.firstPage + k])
                m_pool.push_back(slab.at + k * kPageBytes);
    // a reserve given to an error is held again from what was freed
    while (m_reserved < kReservePages && !m_pool.empty())
        m_reserve[m_reserved++] = PopPool();
    m_reserveOwed = m_reserveOwed && m_reserved < kReservePages;
}

[[gnu::noinline]] void* Allocator::TakeLarge(std::size_t size, bool mapped) {
    const std::size_t bytes = sizeof(LargeHeader) + size;
    LargeHeader* h = nullptr;
    if (bytes >= size && Allowed(bytes)) {
        if (mapped)
            h = static_cast<LargeHeader*>(SystemMapHuge(bytes));
        else if (!SystemRefuses(bytes))
            h = static_cast<LargeHeader*>(std::malloc(bytes));
    }
    if (!h)
        return nullptr;
    h->bytes = bytes;
    h->mapped = mapped ? bytes : 0;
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
    FreeLarge(h);
}

void Allocator::FreeLarge(LargeHeader* h) {
    if (h->mapped)
        SystemUnmap(h, h->mapped);
    else
        std::free(h);
}

void* Allocator::TakeApart(std::size_t size) {
    return TakeLarge(size);
}

void* Allocator::TakeMapped(std::size_t size) {
    return TakeLarge(size, true);
}

void Allocator::GiveApart(void* block) {
    if (block)
        GiveLarge(block);
}

void Allocator::GiveBackEverything() {
    for (LargeHeader* h = m_large.next; h != &m_large;) {
        LargeHeader* next = h->next;
        FreeLarge(h);
        h = next;
    }
    m_large.prev = m_large.next = &m_large;
    for (const Slab& slab : m_slabList)
        UnmapSlab(slab.at, slab.bytes);
    m_slabList.clear();
    m_pool.clear();
    m_poolLow = m_poolGiven = 0;
    std::fill(std::begin(m_poolLows), std::end(m_poolLows), 0);
    m_liveHigh = m_freedAtHigh = m_freedBefore = 0;
    m_reserved = 0;
    m_reserveOwed = false;
    m_reclaimDue = kReclaimLeast;
    m_pages = 0;
    m_freed = 0;
    m_slabsHeld = 0;
    m_slabBytes = 0;
    m_held = 0;
    m_beside = 0;
    m_next = m_slabEnd = nullptr;
    for (void*& head : m_free)
        head = nullptr;
    m_carve = m_carveEnd = nullptr;
}

void RaiseRefused(State& state) {
    state.heap.ReleaseReserve();
    Raise(state, "not enough memory");
}

void* AllocateBytes(State& state, std::size_t size) {
    if (state.gate && !state.gate(state.bytes, size))
        Raise(state, "not enough memory");
    void* block = state.heap.Take(size);
    if (!block) [[unlikely]] {
        RaiseRefused(state);
    }
    state.bytes += size;
    return block;
}

void* TryAllocateBytes(State& state, std::size_t size) {
    if (state.gate && !state.gate(state.bytes, size))
        return nullptr;
    void* block = state.heap.Take(size);
    if (block)
        state.bytes += size;
    return block;
}

void* AllocateMappedBytes(State& state, std::size_t size, bool soft) {
    if (state.gate && !state.gate(state.bytes, size)) {
        if (soft)
            return nullptr;
        Raise(state, "not enough memory");
    }
    void* block = state.heap.TakeMapped(size);
    if (!block) [[unlikely]] {
        if (soft)
            return nullptr;
        RaiseRefused(state);
    }
    state.bytes += size;
    return block;
}

void FreeBytes(State& state, void* block, std::size_t size) {
    if (!block)
        return;
    state.bytes -= size;
    state.heap.Give(block, size);
}

namespace {

// A refused block thrown: the reserve goes to the pool first, so that the error's message and its
// handler have room.
[[noreturn, gnu::cold]] void ThrowRefused(State& state) {
    state.heap.ReleaseReserve();
    throw std::bad_alloc();
}

} // namespace

void* AllocateRaw(State& state, std::size_t size) {
    void* block = state.heap.Take(size);
    if (!block) [[unlikely]]
        ThrowRefused(state);
    return block;
}

void FreeRaw(State& state, void* block, std::size_t size) {
    if (block)
        state.heap.Give(block, size);
}

void* AllocateApart(State& state, std::size_t size) {
    void* block = state.heap.TakeApart(size);
    if (!block) [[unlikely]]
        ThrowRefused(state);
    return block;
}

void FreeApart(State& state, void* block) {
    state.heap.GiveApart(block);
}

} // namespace lua32
