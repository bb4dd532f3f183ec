// The frame loop: one frame per turn of the scheduler.
#include "game/core/Game.h"

void CGame::OnIdle(CTask&) {
    CGame* game = GetGame();
    if (game->created && game->active && game->window.CanDraw())
        game->ClearScreen();
}

void CGame::Update(bool) {}

void CGame::StretchBlit() {}

void CGame::StartRequestedPuzzle() {}

void CGame::RunInGameDiscPrompt(int) {}
