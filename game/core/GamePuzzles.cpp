// Puzzle requests, the fifteen starters and the 640x480 mode.
#include "game/core/Game.h"

void CGame::StartPuzzle(const char*) {}
void CGame::StopPuzzle() {}
void CGame::StartLansquenet() {}
void CGame::StartToupie() {}
void CGame::StartCheval() {}
void CGame::StartOranger() {}
void CGame::StartChambre() {}
void CGame::StartSuccession() {}
void CGame::StartPapier() {}
void CGame::StartEau() {}
void CGame::StartDecriptage() {}
void CGame::StartGolf() {}
void CGame::StartGarden() {}
void CGame::StartClothe() {}
void CGame::StartScroll() {}
void CGame::StartPot() {}
void CGame::StartVisu() {}
void CGame::EnterLowResMode() {}
void CGame::LeaveLowResMode() {}
