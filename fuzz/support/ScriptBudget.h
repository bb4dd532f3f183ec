// The script state a script target runs its input in: opened afresh with the engine's functions
// registered, bounded to a budget of steps (calls and loop turns) and of script memory, as a
// stand-in for the player who would close a game that hangs.
#pragma once

#include <cstddef>

inline constexpr int kScriptStepBudget = 200000;
inline constexpr std::size_t kScriptMemoryBudget = 64u << 20;

// Opens the state (lua_open) with the budgets set and the engine's functions registered; the
// target closes it with lua_close.
void OpenBudgetedScriptState();
