// What the scene layer takes from the layers above it: the game object and its input snapshot, the
// script manager, and the user interface (interface bar, text items).
//
// The scene may not include the game or the interface. Each direction is one interface whose calls
// do nothing and report failure (false, 0, null) until the game installs its implementation with one
// call, as it installs its file manager with SetGameFileManager. Tests install the recording fake of
// scene/base/testing/SceneServicesTestSupport.h. Later scene code adds the calls it needs here, each
// with its default and its fake, rather than starting another seam.
#pragma once

#include <memory>
#include <string>

#include "scene/base/SceneTextItem.h"

class CDirectDrawSurface;
struct CPixelFormat;

// Calls into the game object (CGame) and its input snapshot (CInputState).
class ISceneGame {
public:
    virtual ~ISceneGame() = default;

    // The game's screen size in pixels. False, and nothing written, when unknown.
    virtual bool GetScreenSize(int& width, int& height) {
        (void)width;
        (void)height;
        return false;
    }
    // The window's back buffer, which every page draws into; null without a window.
    virtual CDirectDrawSurface* GetBackBuffer() { return nullptr; }
    // A copy of the back buffer's pixel format. False, and nothing written, without a window.
    virtual bool GetBackBufferFormat(CPixelFormat& format) {
        (void)format;
        return false;
    }
    // CInputState::SetMouseFrozen: while on, the snapshot keeps the mouse position and movement.
    virtual bool SetMouseFrozen(bool on) {
        (void)on;
        return false;
    }

    // The video player.
    // CGame::StartFade: a fade of `duration` ms (-1: the game's default) that takes the current
    // screen at once when `capture` is 1, and leaves the following `frames` frames unpresented.
    virtual bool StartFade(int capture, int duration, int frames) {
        (void)capture;
        (void)duration;
        (void)frames;
        return false;
    }
    // Sets the game's frame-presented flag: its loop does not present this frame.
    virtual bool SetFramePresented() { return false; }

    // The panorama's calls.
    // CGame::GetMemoVar: the key of section "OPTION" of the game's ini file; true when the value
    // read is not empty.
    virtual bool GetMemoVar(const char* key, std::string& value) {
        (void)key;
        value.clear();
        return false;
    }
    // The game input's current mouse position in screen pixels. False, and nothing written, without
    // a game.
    virtual bool GetMousePosition(int& x, int& y) {
        (void)x;
        (void)y;
        return false;
    }
    // The game object's cursor-visible flag.
    virtual bool IsCursorVisible() { return false; }
    // The number of the game's cursors, and the one shown.
    virtual int GetCursorCount() { return 0; }
    virtual bool SetCurrentCursor(int id) {
        (void)id;
        return false;
    }
};

// Calls into the script manager (CScriptManager).
class ISceneScripts {
public:
    virtual ~ISceneScripts() = default;

    // CScriptManager::ActionNotify: the item event to the script's ActionNotify; its result.
    virtual bool ActionNotify(int scriptId, const char* item, const char* action, int value1, int value2) {
        (void)scriptId;
        (void)item;
        (void)action;
        (void)value1;
        (void)value2;
        return false;
    }
    // CScriptManager::RemoveScript: deletes the script; false when no script has that id.
    virtual bool RemoveScript(int id) {
        (void)id;
        return false;
    }
};

// Calls into the user interface: the interface bar (CInterface) and the items it makes for the scene.
class ISceneInterface {
public:
    virtual ~ISceneInterface() = default;

    // The video player's subtitles.
    // A new, empty text item (CTxtItem); null without a user interface.
    virtual std::unique_ptr<ISceneTextItem> CreateTextItem() { return nullptr; }
};

// The installed services, or the do-nothing defaults when none is installed. Never null.
ISceneGame& SceneGame();
ISceneScripts& SceneScripts();
ISceneInterface& SceneInterface();

// Installs a service (null restores the default). The caller keeps ownership and uninstalls it
// before it dies.
void SetSceneGame(ISceneGame* game);
void SetSceneScripts(ISceneScripts* scripts);
void SetSceneInterface(ISceneInterface* ui);
