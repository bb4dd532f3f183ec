#include "fuzz/support/ScriptBudget.h"

#include "game/script/ScriptFunctions.h"
#include "game/script/ScriptManager.h"
#include "lua32/LuaApi.h"

namespace {

constexpr int kStepsPerCall = 1000;
int gSteps = 0;

// Reaches "gc" methods and tag methods too: the machine counts every Lua call and loop turn.
void CountSteps() {
    gSteps += kStepsPerCall;
    if (gSteps > kScriptStepBudget)
        lua_error("step budget spent");
}

} // namespace

void OpenBudgetedScriptState() {
    gSteps = 0;
    // The state's memory is bounded from its first block: past the budget, the script sees
    // "not enough memory".
    SetScriptMemoryGate([](std::size_t inUse, std::size_t asked) {
        return asked <= kScriptMemoryBudget && inUse <= kScriptMemoryBudget - asked;
    });
    SetScriptStepHook(kStepsPerCall, CountSteps);
    // An input must run the same way every time (walks over string keys included).
    SetScriptHashSeed(kHeadlessScriptHashSeed);
    lua_open();
    RegisterScriptFunctions();
}
