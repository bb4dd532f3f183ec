#include "puzzles/PuzzleRegistration.h"

#include "game/core/PuzzleRegistry.h"
#include "puzzles/PuzzleStarter.h"
#include "puzzles/cheval/ChevalPuzzle.h"

// Each puzzle adds its own block.

void RegisterPuzzles() {
    // The horse harness.
    RegisterPuzzleFactory("Cheval", PuzzleStarter<CChevalPuzzle>(500));
}
