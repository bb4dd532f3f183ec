#include "fuzz/support/ScriptBudget.h"

#include <cstdlib>

#include "game/script/LuaApi.h"
#include "game/script/LuaRuntime.h"
#include "game/script/ScriptFunctions.h"

namespace {

int gInstructions = 0;
std::size_t gMemory = 0;

void CountHook(lua_State* L, lua_Debug*) {
    gInstructions += 1000;
    if (gInstructions > kScriptInstructionBudget)
        luaL_error(L, "instruction budget spent");
}

void* BoundedAlloc(void*, void* block, std::size_t oldSize, std::size_t newSize) {
    if (newSize == 0) {
        gMemory -= block ? oldSize : 0;
        std::free(block);
        return nullptr;
    }
    const std::size_t before = block ? oldSize : 0;
    if (newSize > before && gMemory + (newSize - before) > kScriptMemoryBudget)
        return nullptr;
    void* grown = std::realloc(block, newSize);
    if (grown)
        gMemory = gMemory - before + newSize;
    return grown;
}

} // namespace

void OpenBudgetedScriptState() {
    gInstructions = 0;
    gMemory = 0;
    lua_open();
    lua_State* L = lua32::Rt().L;
    // The state's own allocations so far are counted from here; freeing them is within the budget.
    lua_setallocf(L, BoundedAlloc, nullptr);
    gMemory = static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024;
    lua_sethook(L, CountHook, LUA_MASKCOUNT, 1000);
    RegisterScriptFunctions();
}
