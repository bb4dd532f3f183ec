// Fills the game's starter registry with the puzzle pages of this library, each under the name the
// scripts start it by. The program calls it once before it builds its game, beside
// RegisterUserInterface; the puzzle tests' bench calls it in its set-up.
#pragma once

void RegisterPuzzles();
