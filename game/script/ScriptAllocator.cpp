// The allocator of the script state: size classes over slabs for small blocks, malloc for others.
#include "game/script/ScriptAllocator.h"

#include <cstdlib>
#include <cstring>

#include <sanitizer/asan_interface.h>

namespace lua32 {

CScriptAllocator::~CScriptAllocator() {
    for (void* slab : m_slabs) {
        ASAN_UNPOISON_MEMORY_REGION(slab, kSlabBytes);
        std::free(slab);
    }
}

// A block of the class, from its list or the slab; null when memory runs out. Blocks on the lists
// and the slab's unused end are poisoned for the address sanitizer.
void* CScriptAllocator::Take(std::size_t cls) {
    const std::size_t size = cls * kGrain;
    if (FreeBlock* block = m_free[cls]) {
        ASAN_UNPOISON_MEMORY_REGION(block, size);
        m_free[cls] = block->next;
        return block;
    }
    if (m_left < size) {
        m_slabs.reserve(m_slabs.size() + 1);
        void* slab = std::malloc(kSlabBytes);
        if (!slab)
            return nullptr;
        ASAN_POISON_MEMORY_REGION(slab, kSlabBytes);
        m_slabs.push_back(slab);
        // what was left of the last slab goes to the class it fits
        if (m_left >= kGrain)
            Give(m_cursor, m_left / kGrain);
        m_cursor = static_cast<char*>(slab);
        m_left = kSlabBytes;
    }
    void* block = m_cursor;
    m_cursor += size;
    m_left -= size;
    ASAN_UNPOISON_MEMORY_REGION(block, size);
    return block;
}

void CScriptAllocator::Give(void* block, std::size_t cls) {
    ASAN_UNPOISON_MEMORY_REGION(block, cls * kGrain);
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    freed->next = m_free[cls];
    m_free[cls] = freed;
    ASAN_POISON_MEMORY_REGION(block, cls * kGrain);
}

void* CScriptAllocator::Resize(void* ptr, std::size_t osize, std::size_t nsize) {
    const std::size_t from = ClassOf(osize);
    const std::size_t to = ClassOf(nsize);
    if (from > kClasses && to > kClasses)
        return std::realloc(ptr, nsize);
    if (from == to)
        return ptr;
    void* block = to <= kClasses ? Take(to) : std::malloc(nsize);
    if (!block) // a block that shrinks stays where it is (and later joins its new size's class)
        return nsize <= osize ? ptr : nullptr;
    std::memcpy(block, ptr, osize < nsize ? osize : nsize);
    if (from <= kClasses)
        Give(ptr, from);
    else
        std::free(ptr);
    return block;
}

void* CScriptAllocator::Alloc(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
    CScriptAllocator& self = *static_cast<CScriptAllocator*>(ud);
    if (nsize == 0) {
        if (ptr) {
            const std::size_t cls = ClassOf(osize);
            if (cls <= kClasses)
                self.Give(ptr, cls);
            else
                std::free(ptr);
            self.m_bytes -= osize;
        }
        return nullptr;
    }
    void* block;
    if (ptr) {
        block = self.Resize(ptr, osize, nsize);
    } else {
        const std::size_t cls = ClassOf(nsize);
        block = cls <= kClasses ? self.Take(cls) : std::malloc(nsize);
        osize = 0;
    }
    if (block)
        self.m_bytes += nsize - osize;
    return block;
}

} // namespace lua32
