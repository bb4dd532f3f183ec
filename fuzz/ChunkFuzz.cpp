// A precompiled 3.2 chunk as the game finds a script file on its disc: the file opened by the
// loader, which sees the chunk signature, undumps the chunks one after another and runs each with
// the 3.2 machine in the script state, the engine's functions registered. A run is bounded to the
// steps and the memory the script target allows.
#include <cstdint>
#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/ScriptBudget.h"
#include "game/script/ScriptLoader.h"
#include "lua32/LuaApi.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CFuzzData files({"Fuzz.luc"});
    files.Put("Fuzz.luc", std::string_view(reinterpret_cast<const char*>(data), size));

    OpenBudgetedScriptState();
    try {
        lua_dofile(CFuzzData::GamePath("Fuzz.luc").c_str());
    } catch (const CScriptError&) {
        // Reported already; the engine goes on.
    }
    lua_close();
    files.CheckClosed("chunk");
    return 0;
}
