/*
 * Answers the scene layer by reading and writing the members of one CGame held by reference,
 * adding no other state of its own. Screen, mouse, button and cursor calls touch the game's fields
 * directly, the ini and sound manager calls pass to the game's own methods, and the interface
 * calls go on to its interface bar. Values come back through reference parameters, which a refused
 * call leaves untouched when the window is missing or an index is out of range.
 */
#include "game/core/GameSceneServices.h"

#include "game/core/Game.h"

bool CGameSceneServices::GetScreenSize(int& width, int& height) {
    width = m_game.screenWidth;
    height = m_game.screenHeight;
    return true;
}

CDirectDrawSurface* CGameSceneServices::GetBackBuffer() {
    // BackBuffer is a static member, so its address is never null; the handle test is what tells
    // the caller that no window is open.
    if (!m_game.window.GetHandle())
        return nullptr;
    return &CDirectDrawWindow::BackBuffer;
}

bool CGameSceneServices::GetBackBufferFormat(CPixelFormat& format) {
    if (!m_game.window.GetHandle())
        return false;
    format = CDirectDrawWindow::BackBuffer.format;
    return true;
}

bool CGameSceneServices::SetMouseFrozen(bool on) {
    m_game.input.SetMouseFrozen(on);
    return true;
}

bool CGameSceneServices::GetMemoVar(const char* key, std::string& value) {
    return m_game.GetMemoVar(key, value);
}

bool CGameSceneServices::GetMousePosition(int& x, int& y) {
    x = m_game.input.mouse.x;
    y = m_game.input.mouse.y;
    return true;
}

bool CGameSceneServices::IsCursorVisible() {
    return m_game.input.cursorVisible;
}

int CGameSceneServices::GetCursorCount() {
    return m_game.cursorCount;
}

bool CGameSceneServices::SetCurrentCursor(int id) {
    // Ids run from 0 to cursorCount - 1, and a refused id keeps the current cursor: with three
    // cursors, 2 is taken and 3 refused.
    if (id < 0 || id >= m_game.cursorCount)
        return false;
    m_game.currentCursor = id;
    return true;
}

const CDirectDrawWindow* CGameSceneServices::GetWindow() {
    return &m_game.window;
}

bool CGameSceneServices::GetInputButton(int index, bool& now, bool& before) {
    if (index < 0 || index >= CInputState::kButtonCount)
        return false;
    now = m_game.input.buttons[index].current;
    before = m_game.input.buttons[index].previous;
    return true;
}

bool CGameSceneServices::RegisterSoundManager(CSoundManager* manager) {
    return m_game.RegisterSoundManager(manager);
}

bool CGameSceneServices::UnregisterSoundManager(CSoundManager* manager) {
    return m_game.UnregisterSoundManager(manager);
}

std::unique_ptr<ISceneTextItem> CGameSceneServices::CreateTextItem() {
    return MakeGameTextItem();
}

bool CGameSceneServices::SetParentScript(int scriptId) {
    return m_game.interfaceBar && m_game.interfaceBar->SetParentScript(scriptId);
}

bool CGameSceneServices::SetAmbianceSound(CSoundManager** slot) {
    return m_game.interfaceBar && m_game.interfaceBar->SetAmbianceSound(slot);
}

bool CGameSceneServices::ClearAmbianceSound(CSoundManager** slot) {
    return m_game.interfaceBar && m_game.interfaceBar->ClearAmbianceSound(slot);
}
