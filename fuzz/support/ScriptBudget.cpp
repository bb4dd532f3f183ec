#include "fuzz/support/ScriptBudget.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "game/script/LuaApi.h"
#include "game/script/LuaRuntime.h"
#include "game/script/ScriptFunctions.h"

namespace {

int gInstructions = 0;
std::size_t gMemory = 0;

// Reaches "gc" methods too: while a count hook is set, the script layer runs each in a thread of
// its own, where 5.1 calls hooks (it calls none in a finaliser).
void CountHook(lua_State* L, lua_Debug*) {
    gInstructions += 1000;
    if (gInstructions > kScriptInstructionBudget)
        luaL_error(L, "instruction budget spent");
}

// The 5.1 library is the system's, built without AddressSanitizer: its writes past a block it
// allocated (a stack pushed past its end) are not seen. Each block carries guard bytes after its end,
// checked when the library resizes or frees it (the library always gives a block's size). The
// blocks the state made before the allocator was set have none and belong to the state's own
// allocator, which frees them.
constexpr std::size_t kGuard = 32;
constexpr unsigned char kGuardByte = 0xA5;

void CheckGuard(void* block, std::size_t size) {
    const auto* guard = static_cast<const unsigned char*>(block) + size;
    for (std::size_t i = 0; i < kGuard; ++i)
        if (guard[i] != kGuardByte) {
            std::fprintf(stderr, "script state: a write past the end of a block of %zu bytes\n", size);
            std::abort();
        }
}

std::unordered_set<void*> gGuarded;
lua_Alloc gStateAlloc = nullptr;
void* gStateAllocData = nullptr;

void* BoundedAlloc(void*, void* block, std::size_t oldSize, std::size_t newSize) {
    const std::size_t before = block ? oldSize : 0;
    if (newSize > before && gMemory + (newSize - before) > kScriptMemoryBudget)
        return nullptr;
    const bool guarded = block && gGuarded.erase(block) != 0;
    if (guarded)
        CheckGuard(block, oldSize);
    if (block && !guarded) {
        // one of the state's own blocks: moved into a guarded one, or freed, by its allocator
        void* moved = nullptr;
        if (newSize != 0) {
            moved = std::malloc(newSize + kGuard);
            if (!moved)
                return nullptr;
            std::memcpy(moved, block, oldSize < newSize ? oldSize : newSize);
            std::memset(static_cast<unsigned char*>(moved) + newSize, kGuardByte, kGuard);
            gGuarded.insert(moved);
        }
        gStateAlloc(gStateAllocData, block, oldSize, 0);
        gMemory = gMemory - before + newSize;
        return moved;
    }
    if (newSize == 0) {
        gMemory -= before;
        std::free(block);
        return nullptr;
    }
    void* grown = std::realloc(block, newSize + kGuard);
    if (!grown) {
        if (guarded)
            gGuarded.insert(block);
        return nullptr;
    }
    gGuarded.insert(grown);
    gMemory = gMemory - before + newSize;
    std::memset(static_cast<unsigned char*>(grown) + newSize, kGuardByte, kGuard);
    return grown;
}

} // namespace

void OpenBudgetedScriptState() {
    gInstructions = 0;
    gMemory = 0;
    gGuarded.clear();
    lua_open();
    lua_State* L = lua32::Rt().L;
    // The state's own allocations so far are counted from here; freeing them is within the budget.
    gStateAlloc = lua_getallocf(L, &gStateAllocData);
    lua_setallocf(L, BoundedAlloc, nullptr);
    gMemory = static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024;
    // The stack is made again by this allocator, with its guard.
    lua_checkstack(L, 100);
    lua_sethook(L, CountHook, LUA_MASKCOUNT, 1000);
    RegisterScriptFunctions();
}
