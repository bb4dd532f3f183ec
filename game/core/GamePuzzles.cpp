// Puzzle requests: the request, the stop, the fifteen starters and the 640x480 mode in which puzzles
// run. Each starter builds its page through the factory its puzzle registered under the name.
#include <string>
#include <utility>

#include "engine/platform/DebugLog.h"
#include "game/core/Game.h"
#include "game/core/GameServices.h"
#include "game/core/PuzzleRegistry.h"
#include "scene/effects/Fader.h"
#include "scene/level/Level.h"

namespace {

constexpr int kLowResWidth = 640;
constexpr int kLowResHeight = 480;
constexpr int kDvdWidth = 800;
constexpr int kDvdHeight = 600;
constexpr int kGardenFadeGuardFrames = 4;

} // namespace

void CGame::StartPuzzle(const char* name) {
    if (!name)
        return;
    puzzleName = name;
    puzzleRequested = true;
}

void CGame::StopPuzzle() {
    if (hasCurrentLevel)
        restoreViewPending = false;
    if (restoreViewPending) {
        ImportCurrentViewFromScript();
        restoreViewPending = false;
    }
    LeaveLowResMode();
    if (puzzle) {
        if (fader) {
            if (puzzle->GetName() == "Garden") {
                DebugLogWrite("Information ( CGame \\ StopPuzzle ) : Garden !");
                fadeGuardFrames = kGardenFadeGuardFrames;
            } else if (fader->GetState() == CFader::Idle && !dvdEdition) {
                StartFade(1, -1, 0);
            }
        }
        // The member is cleared before the page dies, so that nothing reaches a half-deleted page.
        std::unique_ptr<CPage> finished = std::move(puzzle);
        finished.reset();
    }
    puzzleStarted = false;
}

// Each starter makes its page through the factory registered under its name; a page that cannot be
// made leaves no current puzzle.
namespace {

void StartRegisteredPuzzle(CGame& game, const char* name) {
    game.fileManager.ClearLastFailedOpen();
    if (std::unique_ptr<CPage> page = MakePuzzle(name)) {
        game.puzzle = std::move(page);
        return;
    }
    // A page refused for want of a data file says which: the install to mend is then plain.
    const std::string missing = game.fileManager.GetLastFailedOpen();
    if (!missing.empty())
        DebugLogWrite(("Erreur ( CGame \\ StartPuzzle ) : Le puzzle " + std::string(name) +
                       " est refus\xE9, fichier introuvable : " + missing)
                          .c_str());
}

} // namespace

void CGame::StartLansquenet() {
    StartRegisteredPuzzle(*this, "Lansquenet");
}
void CGame::StartToupie() {
    StartRegisteredPuzzle(*this, "Toupie");
}
void CGame::StartCheval() {
    StartRegisteredPuzzle(*this, "Cheval");
}
void CGame::StartOranger() {
    StartRegisteredPuzzle(*this, "Oranger");
}
void CGame::StartChambre() {
    StartRegisteredPuzzle(*this, "Chambre");
}
void CGame::StartSuccession() {
    StartRegisteredPuzzle(*this, "Succession");
}
void CGame::StartPapier() {
    StartRegisteredPuzzle(*this, "Papier");
}
void CGame::StartEau() {
    StartRegisteredPuzzle(*this, "Eau");
}
void CGame::StartDecriptage() {
    StartRegisteredPuzzle(*this, "Decriptage");
}
void CGame::StartGolf() {
    StartRegisteredPuzzle(*this, "Golf");
}
void CGame::StartGarden() {
    fadeGuardFrames = kGardenFadeGuardFrames;
    StartRegisteredPuzzle(*this, "Garden");
}
void CGame::StartClothe() {
    StartRegisteredPuzzle(*this, "Clothe");
}
void CGame::StartScroll() {
    StartRegisteredPuzzle(*this, "Scroll");
}
void CGame::StartPot() {
    StartRegisteredPuzzle(*this, "Pot");
}
void CGame::StartVisu() {
    StartRegisteredPuzzle(*this, "Visu");
}

void CGame::EnterLowResMode() {
    ++lowResDepth;
    if (lowResDepth == 1) {
        const bool wide = screenWidth != kLowResWidth;
        screenWidth = kLowResWidth;
        screenHeight = kLowResHeight;
        if (wide) {
            stretching = true;
            stretchSource = window.GetBackSurface();
            stretchTarget = window.GetPrimarySurface();
        }
    }
    if (CLevel* level = GetCurLevel()) {
        const char* decor = level->GetCurDecorName();
        const char* scene = level->GetCurSceneName();
        savedDecor = decor ? decor : "";
        savedScene = scene ? scene : "";
        if (const CScene* current = level->GetCurScene())
            current->GetCurrentView(&savedOrientation, &savedPosition, &savedFov);
        level->LeaveCurDecor();
    } else {
        savedDecor.clear();
        savedScene.clear();
    }
    fontManager.SetScreenSize(screenWidth, screenHeight);
}

void CGame::LeaveLowResMode() {
    if (lowResDepth == 0)
        return;
    --lowResDepth;
    if (lowResDepth == 0) {
        screenWidth = static_cast<std::uint16_t>(dvdEdition ? kDvdWidth : kLowResWidth);
        screenHeight = static_cast<std::uint16_t>(dvdEdition ? kDvdHeight : kLowResHeight);
        stretching = false;
        stretchSource = nullptr;
        stretchTarget = nullptr;
        fontManager.SetScreenSize(screenWidth, screenHeight);
    }
    if (CLevel* level = GetCurLevel()) {
        level->SetCurDecor(savedDecor.c_str());
        level->SetCurScene(savedScene.c_str());
        // Shown at once when the scene has a panorama: view node, camera angle and camera turn.
        const CQuaternion q = savedOrientation;
        const CVector3 t = savedPosition;
        level->SetCurrentView(&q, &t, savedFov);
    }
    if (dvdEdition && interfaceBar)
        interfaceBar->ToggleState();
}
