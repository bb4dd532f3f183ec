// The puzzle pages by name. Each puzzle registers the function that builds its page: it reads the
// script globals it needs, makes the page and runs its Create, and gives the page, or null when the
// page cannot be made or Create fails. The game's starters look their name up here.
#pragma once

#include <functional>
#include <memory>

class CPage;

using PuzzleFactory = std::function<std::unique_ptr<CPage>()>;

// Registers the factory under the name (case-sensitive), replacing an earlier one; an empty factory
// removes the name. False for a null name.
bool RegisterPuzzleFactory(const char* name, PuzzleFactory factory);
// The factory of that name; empty when none is registered.
PuzzleFactory FindPuzzleFactory(const char* name);
// Runs the factory of that name. Null when none is registered, when it gives nothing or when it
// runs out of memory.
std::unique_ptr<CPage> MakePuzzle(const char* name);
// Forgets every factory (tests).
void ResetPuzzleRegistry();
