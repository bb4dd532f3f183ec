/*
 * Prepares a game with a save manager, aborting if either fails, and maps slot numbers to file
 * paths.
 */
#include "fuzz/support/SaveGame.h"

#include <cstdio>
#include <cstdlib>

CFuzzSaveGame::CFuzzSaveGame() {
    if (!OpenGameFiles(*game, install) || !saves.Create(20, kScale)) {
        std::fprintf(stderr, "cannot set up the saved-game target's game\n");
        std::abort();
    }
    install.Write("Save/.keep", "");
}

std::string CFuzzSaveGame::SlotFile(std::uint32_t slot) const {
    char suffix[16];
    // Slot 0 is the quick save; slot 7 gives "Save/Save.007".
    if (slot == 0)
        std::snprintf(suffix, sizeof suffix, "qck");
    else
        std::snprintf(suffix, sizeof suffix, "%03u", slot);
    return install / (std::string("Save/Save.") + suffix);
}
