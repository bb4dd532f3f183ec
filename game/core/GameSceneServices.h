// The game's answers to the scene layer: its screen, back buffer, input snapshot, cursors, ini values
// and sound managers (ISceneGame), and the interface bar's parts (ISceneInterface). The game installs
// them for its life. The fades, the pending link and the frame-presented flag are the frame loop's
// and are defined beside it.
#pragma once

#include "scene/base/SceneServices.h"

class CGame;

class CGameSceneServices : public ISceneGame, public ISceneInterface {
public:
    explicit CGameSceneServices(CGame& game) : m_game(game) {}

    // ISceneGame.
    bool GetScreenSize(int& width, int& height) override;
    CDirectDrawSurface* GetBackBuffer() override;
    bool GetBackBufferFormat(CPixelFormat& format) override;
    bool SetMouseFrozen(bool on) override;
    bool GetMemoVar(const char* key, std::string& value) override;
    bool GetMousePosition(int& x, int& y) override;
    bool IsCursorVisible() override;
    int GetCursorCount() override;
    bool SetCurrentCursor(int id) override;
    bool StartFade(int capture, int duration, int frames) override;
    bool SetFramePresented() override;
    const CDirectDrawWindow* GetWindow() override;
    bool GetInputButton(int index, bool& now, bool& before) override;
    bool RegisterSoundManager(CSoundManager* manager) override;
    bool UnregisterSoundManager(CSoundManager* manager) override;
    bool SetPendingLink(const char* decor, const char* scene, const char* view) override;

    // ISceneInterface: the text items come from the user interface's factory; the rest goes to the
    // interface bar and gives false without one.
    std::unique_ptr<ISceneTextItem> CreateTextItem() override;
    bool SetParentScript(int scriptId) override;
    bool SetAmbianceSound(CSoundManager** slot) override;
    bool ClearAmbianceSound(CSoundManager** slot) override;

private:
    CGame& m_game;
};
