// Script source as the engine runs it: the 3.2 text compiled (also with line records; each chunk the
// compiler writes, of either form of numbers, must load), then run in the
// script state with the engine's functions registered, and its table's Initialize, Update and
// UnInitialize called when it defines them. A run is bounded to a budget of steps and of
// memory, as a stand-in for the player who would close a game that hangs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/ScriptBudget.h"
#include "lua32/Compiler.h"
#include "lua32/LuaApi.h"

namespace {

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

    // Every chunk the compiler writes, of either form of numbers, loads.
    for (const lua32::ChunkNumbers numbers : {lua32::ChunkNumbers::kNative, lua32::ChunkNumbers::kText}) {
        lua32::Compiled32 compiled;
        std::string error;
        bool debug = true;
        if (!lua32::CompileSource32(
                source, "@Fuzz.scp", debug, [](const std::string& name) { return name.size() % 2 == 0; },
                compiled, error, numbers))
            continue;
        if (!ScriptCheckChunk(compiled.chunk, "@Fuzz.luc", error)) {
            std::fprintf(stderr, "a compiled chunk does not load: %s\n", error.c_str());
            std::abort();
        }
    }

    OpenBudgetedScriptState();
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
