// Script source as the engine runs it: the 3.2 text translated, then run as a chunk in the
// script state with the engine's functions registered, and its table's Initialize, Update and
// UnInitialize called when it defines them. A run is bounded to a budget of instructions and of
// memory, as a stand-in for the player who would close a game that hangs.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "game/script/LuaApi.h"
#include "game/script/LuaRuntime.h"
#include "game/script/ScriptFunctions.h"
#include "game/script/ScriptTranslator.h"

namespace {

constexpr int kInstructionBudget = 200000;
constexpr std::size_t kMemoryBudget = 64u << 20;

int gInstructions = 0;
std::size_t gMemory = 0;

void CountHook(lua_State* L, lua_Debug*) {
    gInstructions += 1000;
    if (gInstructions > kInstructionBudget)
        luaL_error(L, "instruction budget spent");
}

void* BoundedAlloc(void*, void* block, std::size_t oldSize, std::size_t newSize) {
    if (newSize == 0) {
        gMemory -= block ? oldSize : 0;
        std::free(block);
        return nullptr;
    }
    const std::size_t before = block ? oldSize : 0;
    if (newSize > before && gMemory + (newSize - before) > kMemoryBudget)
        return nullptr;
    void* grown = std::realloc(block, newSize);
    if (grown)
        gMemory = gMemory - before + newSize;
    return grown;
}

void CallIfDefined(const char* table, const char* function) {
    const std::string call = "if " + std::string(table) + " and type(" + table + "." + function +
                             ") == \"function\" then " + table + "." + function + "(" + table + ", 40) end";
    lua_dostring(call.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CFuzzData files({"Fuzz.scp"});
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    files.Put("Fuzz.scp", source);

    CScriptTranslator translator;
    translator.Translate(source, "@Fuzz.scp", [](const std::string& name) { return name.size() % 2 == 0; });

    gInstructions = 0;
    gMemory = 0;
    lua_open();
    lua_State* L = lua32::Rt().L;
    // The state's own allocations so far are counted from here; freeing them is within the budget.
    lua_setallocf(L, BoundedAlloc, nullptr);
    gMemory = static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024;
    lua_sethook(L, CountHook, LUA_MASKCOUNT, 1000);
    RegisterScriptFunctions();
    try {
        lua_dobuffer(source.data(), static_cast<int>(source.size()), "@Fuzz.scp");
        CallIfDefined("FUZZ", "Initialize");
        CallIfDefined("FUZZ", "Update");
        CallIfDefined("FUZZ", "UnInitialize");
    } catch (const CScriptError&) {
        // Reported already; the engine goes on.
    }
    lua_close();
    files.CheckClosed("script");
    return 0;
}
