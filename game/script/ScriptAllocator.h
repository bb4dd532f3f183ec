// The allocator of the script state.
#pragma once

#include <cstddef>
#include <vector>

namespace lua32 {

// Lua 5.1 names the size of every block it frees or resizes, so small blocks need no header: each
// size class (16 bytes apart, up to 256) keeps a list of its freed blocks, carved from 64 KB slabs;
// larger blocks come from malloc. A script that makes and drops tables by the hundred thousand
// (a table, its parts, a metatable and an anchor each when tagged) spent a tenth of its time in
// malloc's bookkeeping. Freed small blocks stay with their class until the allocator is destroyed,
// after its state is closed: the memory held is the most the state ever held in small blocks.
class CScriptAllocator {
public:
    CScriptAllocator() = default;
    CScriptAllocator(const CScriptAllocator&) = delete;
    CScriptAllocator& operator=(const CScriptAllocator&) = delete;
    ~CScriptAllocator();

    // A lua_Alloc; `ud` is the allocator. Returns null when memory runs out (never when a block
    // shrinks).
    static void* Alloc(void* ud, void* ptr, std::size_t osize, std::size_t nsize);

    // The bytes of the slabs held.
    std::size_t SlabBytes() const { return m_slabs.size() * kSlabBytes; }
    // The bytes the state holds, as it asked for them.
    std::size_t Bytes() const { return m_bytes; }

private:
    static constexpr std::size_t kGrain = 16;
    static constexpr std::size_t kClasses = 16; // up to 256 bytes
    static constexpr std::size_t kSlabBytes = 64 * 1024;

    struct FreeBlock {
        FreeBlock* next;
    };

    static std::size_t ClassOf(std::size_t size) { return (size + kGrain - 1) / kGrain; }
    void* Take(std::size_t cls);
    void Give(void* block, std::size_t cls);
    void* Resize(void* ptr, std::size_t osize, std::size_t nsize);

    FreeBlock* m_free[kClasses + 1] = {};
    char* m_cursor = nullptr;
    std::size_t m_left = 0;
    std::vector<void*> m_slabs;
    std::size_t m_bytes = 0;
};

} // namespace lua32
