// The state's blocks. Those up to kSlabMost bytes (tables with their nodes, strings, closures,
// prototypes and their code) are carved from slabs the state owns, by classes (16 bytes apart up to
// 1 KB, then 128 up to 4 KB), and a freed one goes on its class's list for the next block of its
// class: no C library call and no header on a block. Larger ones come from the C library, each
// behind a header that links it on a ring. So the close gives everything back slab by slab and
// block by block of the ring, without a walk of the objects. Slabs grow from 64 KB to 2 MB as the
// state does and are carved a page of 64 KB at a time, no block across two pages; when much was
// freed since the last look and a new page is wanted, the pages whose every block lies on a list
// leave the lists for a pool that any class takes from before a new slab is made, so that memory
// freed in one class serves the others. From 256 KB on, a slab's pages are made a page of ours at a
// time as they are carved (one call, less than a fault for each page), none before; a slab of 2 MB
// is one huge page where the kernel has one, made whole (a tenth of the kernel's time for its 512
// small pages).
// Sanitized builds run the same slabs: a free block and what a slab has not given yet are poisoned
// for the address sanitiser, and a block handed out is made addressable for the bytes asked only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "lua32/SystemMemory.h"

#if defined(__SANITIZE_ADDRESS__)
#define LUA32_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUA32_ASAN 1
#endif
#endif
#if defined(LUA32_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace lua32 {

struct State;

// Refuses a block of memory the state asks for: true allows it. For the tests and the fuzzers
// (a bounded allocator whose refusal reaches the script as "not enough memory"). Its function is
// called out of the runtime as every C++ code is (CallOut, State.h): an error it raises throws.
class MemoryGate {
public:
    using Function = std::function<bool(std::size_t bytesInUse, std::size_t bytesAsked)>;
    // `state`: the state whose jump targets the call clears (null: none, an allocator of its own).
    explicit MemoryGate(State* state) : m_state(state) {}
    MemoryGate& operator=(Function fn) {
        m_fn = std::move(fn);
        return *this;
    }
    explicit operator bool() const { return static_cast<bool>(m_fn); }
    bool operator()(std::size_t bytesInUse, std::size_t bytesAsked) const; // State.cpp

private:
    State* m_state;
    Function m_fn;
};

class Allocator {
public:
    static constexpr std::size_t kSlabMost = 4096;
    static constexpr std::size_t kClasses = 1024 / 16 + (kSlabMost - 1024) / 128 + 1;
    static constexpr std::size_t kFirstSlabBytes = std::size_t{64} << 10;
    static constexpr std::size_t kHugeSlabBytes = kHugePageBytes;
    static constexpr std::size_t kMostSlabBytes = kHugeSlabBytes;
    // Slabs are carved a page at a time, and no block lies across two pages; a page whose every
    // block is free serves any class.
    static constexpr std::size_t kPageBytes = std::size_t{64} << 10;
    // Pages held back for the error path, in a slab of their own made with the first (never touched
    // until used): when a refusal is raised they go to the pool, so that the error's message and
    // its handler run as the C library's would (it refuses a large request and still serves small
    // ones). Held again from pages freed whole or, failing that, from a later slab.
    static constexpr std::size_t kReservePages = 4;
    // A page of the pool that no class took in this many collections running goes back to the
    // system.
    static constexpr std::size_t kIdleCollections = 4;

    // `gate`, when it holds a function, is asked before every slab and large block the allocator
    // takes from the system, with the bytes it holds from the system and those it asks for.
    explicit Allocator(const MemoryGate* gate = nullptr) : m_gate(gate) {}
    ~Allocator() { GiveBackEverything(); }
    Allocator(const Allocator&) = delete;
    Allocator& operator=(const Allocator&) = delete;

    // A block of `size` bytes, aligned for a value; null when the system refuses it.
    inline void* Take(std::size_t size);
    inline void Give(void* block, std::size_t size);
    // A block from the C library whatever its size (on the ring of large blocks).
    void* TakeApart(std::size_t size);
    // A large block, zeroed, in a mapping of its own on huge pages (SystemMapHuge), on the same
    // ring and given back by Give: for a block of a huge page or more read at random throughout.
    void* TakeMapped(std::size_t size);
    void GiveApart(void* block);
    // Every slab and large block back to the system, and the lists empty.
    void GiveBackEverything();
    // The bytes held from the system: slabs, large blocks and what is held beside them.
    std::size_t Held() const { return m_held + m_beside; }
    // Storage of the state's from the C library beside the slabs (decoded code), counted as held:
    // the gate sees it.
    void HoldBeside(std::size_t bytes) { m_beside += bytes; }
    void LetGoBeside(std::size_t bytes) { m_beside -= bytes; }
    // Pages of the pool given back to the system, and of those, pages taken again: a loop whose
    // garbage comes and goes gives back none once it runs steadily.
    std::size_t PagesGivenBack() const { return m_pagesGivenBack; }
    std::size_t PagesTakenAgain() const { return m_pagesTakenAgain; }
    // The pages held back for the error path now (kReservePages once the state has slabs enough).
    std::size_t Reserved() const { return m_reserved; }
    // A refusal is raised: the reserve goes to the pool, for the error's report and handler.
    void ReleaseReserve();
    // After a collection's sweep, with the bytes the state's objects hold: pages freed whole go to
    // the pool (and the reserve an error took is held again from them), and the pool's pages that
    // no class took in kIdleCollections collections go back to the system where the pool holds
    // more than the state lately used, so that a state past its peak does not keep the peak
    // resident and a loop of garbage keeps what it takes again.
    void AfterCollection(std::size_t inUse = 0);
    // The class of a block of `size` bytes (up to kSlabMost), and the bytes of a class's blocks.
    static std::size_t ClassOf(std::size_t size);
    static constexpr std::size_t ClassBytes(std::size_t cls) {
        return cls <= 1024 / 16 ? cls * 16 : 1024 + (cls - 1024 / 16) * 128;
    }
    // For the address sanitiser (nothing elsewhere): what no one may read or write, and back.
    static void Poison(void* block, std::size_t bytes);
    static void Unpoison(void* block, std::size_t bytes);

private:
    struct LargeHeader {
        LargeHeader* prev;
        LargeHeader* next;
        std::size_t bytes;  // with the header
        std::size_t mapped; // the bytes of its mapping (TakeMapped), 0 for the C library's
    };
    void PutSmall(void* block, std::size_t cls);

    void* Carve(std::size_t cls);
    bool NextPage();
    char* NewSlab();
    char* AddSlab(std::size_t bytes);
    void Reclaim();
    char* PopPool();
    static void GiveBackPage(char* page);
    std::size_t PageOf(const void* block) const;
    static void* Link(void* block);
    static void SetLink(void* block, void* next);
    struct Slab {
        char* at;
        std::size_t bytes;
        std::size_t firstPage; // the index of its first page among every slab's
    };
    void* TakeLarge(std::size_t size, bool mapped = false);
    void GiveLarge(void* block);
    static void FreeLarge(LargeHeader* h);
    bool Allowed(std::size_t bytes) const { return !m_gate || !*m_gate || (*m_gate)(Held(), bytes); }

    void* m_free[kClasses] = {}; // each free block's first word links the next
    char* m_carve = nullptr;     // what the page being carved has not given yet
    char* m_carveEnd = nullptr;
    char* m_next = nullptr; // the newest slab's pages not carved yet
    char* m_slabEnd = nullptr;
    std::size_t m_slabBytes = 0;                       // the newest slab's size
    std::vector<Slab> m_slabList;                      // by address
    std::size_t m_pages = 0;                           // the pages of every slab
    std::vector<char*> m_pool;                         // pages whose blocks were all free, for any class
    std::size_t m_poolLow = 0;                         // the pool's fewest pages since the last collection
    std::size_t m_poolLows[kIdleCollections - 1] = {}; // and between each two collections before
    std::size_t m_liveHigh = 0;                        // the most the objects held lately (AfterCollection)
    std::size_t m_freedAtHigh = 0;                     // m_freedBefore + m_freed when it was set
    std::size_t m_poolGiven = 0;                       // the pool's pages below this went back to the system
    std::size_t m_pagesGivenBack = 0;
    std::size_t m_pagesTakenAgain = 0;
    std::vector<std::uint32_t> m_pageFree; // Reclaim's count of each page's free bytes
    std::size_t m_freed = 0;               // bytes given back to the lists since the last Reclaim
    std::size_t m_freedBefore = 0;         // and before it
    std::size_t m_slabsHeld = 0;
    char* m_reserve[kReservePages] = {}; // pages of the slabs held back for the error path
    std::size_t m_reserved = 0;
    bool m_reserveOwed = false; // fewer than kReservePages held: the next collection looks for them
    std::size_t m_reclaimDue = std::size_t{1} << 20; // freed since the last look before a collection's
    LargeHeader m_large{&m_large, &m_large, 0, 0};   // every large block (a ring)
    const MemoryGate* m_gate = nullptr;
    std::size_t m_held = 0;
    std::size_t m_beside = 0;
};

inline std::size_t Allocator::ClassOf(std::size_t size) {
    if (size <= 1024) [[likely]] {
        const std::size_t cls = (size + 15) / 16;
        return cls ? cls : 1;
    }
    return 1024 / 16 + 1 + (size - 1024 - 1) / 128;
}

inline void Allocator::Poison([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) {
#if defined(LUA32_ASAN)
    ASAN_POISON_MEMORY_REGION(block, bytes);
#endif
}

inline void Allocator::Unpoison([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) {
#if defined(LUA32_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#endif
}

inline void Allocator::PutSmall(void* block, std::size_t cls) {
    Unpoison(block, sizeof(void*));
    std::memcpy(block, &m_free[cls], sizeof(void*));
    m_free[cls] = block;
    Poison(block, ClassBytes(cls));
}

inline void* Allocator::Take(std::size_t size) {
    if (size <= kSlabMost) [[likely]] {
        const std::size_t cls = ClassOf(size);
        void*& head = m_free[cls];
        void* block = head;
        if (block) [[likely]] {
            Unpoison(block, sizeof(void*));
            std::memcpy(&head, block, sizeof head);
            // a freed block is seldom in the cache: the next one of the class is fetched now
            __builtin_prefetch(head, 1);
        } else {
            block = Carve(cls);
        }
#if defined(LUA32_ASAN)
        if (block) {
            Poison(block, ClassBytes(cls));
            Unpoison(block, size);
        }
#endif
        return block;
    }
    return TakeLarge(size);
}

inline void Allocator::Give(void* block, std::size_t size) {
    if (size <= kSlabMost) [[likely]] {
        m_freed += size;
        PutSmall(block, ClassOf(size));
    } else
        GiveLarge(block);
}

// A block the system refused: the reserve goes to the pool, for the error's report and its handler,
// and "not enough memory" is raised.
[[noreturn]] void RaiseRefused(State& state);
// The bytes of an object of `size`, counted against the state's memory (a gate that refuses raises
// "not enough memory").
void* AllocateBytes(State& state, std::size_t size);
void FreeBytes(State& state, void* block, std::size_t size);
// The same, null where it is refused, nothing raised: room the state can do without (larger slots).
void* TryAllocateBytes(State& state, std::size_t size);
// The same for a block of a huge page or more read at random throughout (the string table's
// slots): zeroed, in a mapping of its own on huge pages (Allocator::TakeMapped). `soft`: refused,
// null and nothing raised.
void* AllocateMappedBytes(State& state, std::size_t size, bool soft);
// Bytes from the same slabs and large blocks, for storage an object owns besides its own block (a
// prototype's constants and code): not counted in `state.bytes` nor offered to the gate
// (AllocateBytes is the way to storage that they count), and, like every block, not counted in the
// collector's blocks. Throws std::bad_alloc when the system has none (the loader reports it as
// it reports any allocation that fails). Its owner frees it with FreeRaw and the size it was taken
// with (FreeProto); the close gives it back with the slabs unfreed, and sanitized builds, which
// take it from the C library, free it one by one.
void* AllocateRaw(State& state, std::size_t size);
void FreeRaw(State& state, void* block, std::size_t size);
// The same from the C library whatever its size (on the ring of large blocks): storage made while
// the C library is given back much memory that it can serve it from (a compiled source's functions
// as the compiler frees its own), which a slab would add to.
void* AllocateApart(State& state, std::size_t size);
void FreeApart(State& state, void* block);

} // namespace lua32
