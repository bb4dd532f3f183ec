// The game's services to scripts, puzzles and pages: cursor, current place, message box, fades, mask
// and colour filter; the scene services' fades, pending link and frame-presented flag.
#include "game/core/Game.h"
#include "game/core/GameSceneServices.h"
#include "scene/effects/ColorFilter.h"
#include "scene/effects/Fader.h"
#include "scene/level/Level.h"

void CGame::ShowCursor(bool show) {
    input.cursorVisible = show;
    input.skipOnce = true;
    if (show)
        zonesReactivatePending = true;
}

const char* CGame::GetCurLevelName() const {
    return nullptr;
}
const char* CGame::GetCurLevelFileName() const {
    return nullptr;
}
const char* CGame::GetCurDecorName() const {
    return nullptr;
}
const char* CGame::GetCurSceneName() const {
    return nullptr;
}
CScene* CGame::GetCurScene() const {
    return nullptr;
}
CLevel* CGame::GetCurLevel() const {
    return hasCurrentLevel ? currentLevel->second.get() : nullptr;
}

bool CGame::MessageBox(int textStringId, bool ok, bool cancel, int scriptId) {
    DestroyMessageBox();
    messageBox = MakeGameMessageBox();
    if (!messageBox)
        return false;
    return messageBox->Create("MsgBox", stringManager.GetString(textStringId), ok, cancel, scriptId);
}

void CGame::DestroyMessageBox() {
    if (!messageBox)
        return;
    messageBox->Close();
    messageBox.reset();
}

bool CGame::StartFade(int, int, int) {
    return false;
}
void CGame::StartFadeToBlack(int, int) {}
bool CGame::SetTimeFade(int) {
    return false;
}
bool CGame::SetStateFade(bool) {
    return true;
}
bool CGame::CreateMask(const char*) {
    return false;
}

void CGame::DestroyMask() {
    if (!mask)
        return;
    mask->Destroy();
    mask.reset();
}

bool CGame::CreateColorFilter(std::uint32_t) {
    return false;
}

void CGame::DestroyColorFilter() {
    if (!colorFilter)
        return;
    colorFilter->Destroy();
    colorFilter.reset();
}

bool CGameSceneServices::StartFade(int capture, int duration, int frames) {
    return m_game.StartFade(capture, duration, frames);
}

bool CGameSceneServices::SetFramePresented() {
    return false;
}

bool CGameSceneServices::SetPendingLink(const char*, const char*, const char*) {
    return false;
}
