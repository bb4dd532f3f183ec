// The saved-game target's game: a scoped headless game over a temporary install (string table,
// install list, ini naming it), its script state open, and a save manager of 20 slots. The
// thumbnail is 16 x 12 pixels (a scale of 0.02 of 800 x 600): the game's own quarter-size one would
// fill most of each input with pixels that every reader takes as they come.
#pragma once

#include <cstdint>
#include <string>

#include "engine/display/testing/DisplayTestSupport.h"
#include "game/core/Game.h"
#include "game/core/SaveManager.h"
#include "game/core/testing/GameTestSupport.h"

class CFuzzSaveGame {
public:
    static constexpr float kScale = 0.02f;

    CFuzzSaveGame();
    CFuzzSaveGame(const CFuzzSaveGame&) = delete;
    CFuzzSaveGame& operator=(const CFuzzSaveGame&) = delete;

    // The slot's file as it lies on the disk ("Save/Save.001", "Save/Save.qck").
    std::string SlotFile(std::uint32_t slot) const;

    CDisplayTestScope display;
    CGameEnvironmentScope environment;
    CGameInstall install{environment};
    CScopedTestGame game;
    CSaveManager saves;
};
