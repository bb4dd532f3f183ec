#include "puzzles/PuzzleRegistration.h"

#include "game/core/PuzzleRegistry.h"
#include "puzzles/PuzzleStarter.h"

// Each puzzle adds its own block.

void RegisterPuzzles() {
    // The horse harness.
}
