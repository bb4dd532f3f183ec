// The game program.
#include "game/core/GameMain.h"
#include "puzzles/PuzzleRegistration.h"
#include "ui/UiRegistration.h"

// Registers the user interface and puzzles, then returns BelvarenneMain's result as exit code.
int main(int argc, char** argv) {
    RegisterUserInterface();
    RegisterPuzzles();
    return BelvarenneMain(argc, argv);
}
