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

#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"
#include "scene/base/SceneTextItem.h"

class CDirectDrawSurface;
class CDirectDrawWindow;
class CPage;
class CScriptManager;
class CSoundManager;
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
    // Face animations.
    // CGame::GetWindow: the game's main window; null without a game.
    virtual const CDirectDrawWindow* GetWindow() { return nullptr; }
    // GetInputButton: button 0 to 7 (6 is the left mouse button) this frame and last frame. False, and
    // nothing written, for another index or without a game.
    virtual bool GetInputButton(int index, bool& now, bool& before) {
        (void)index;
        (void)now;
        (void)before;
        return false;
    }

    // Scenes at run time.
    // CGame::RegisterSoundManager: the manager receives the category volumes the scripts set.
    virtual bool RegisterSoundManager(CSoundManager* manager) {
        (void)manager;
        return false;
    }
    // CGame::UnregisterSoundManager: false when the manager was not registered.
    virtual bool UnregisterSoundManager(CSoundManager* manager) {
        (void)manager;
        return false;
    }
    // Sets the game's pending link: the decor, scene and view (possibly empty) that the game moves
    // to on its next frame.
    virtual bool SetPendingLink(const char* decor, const char* scene, const char* view) {
        (void)decor;
        (void)scene;
        (void)view;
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
    // CItem::ActionNotify: the event with the item's owner, which the script receives as its third
    // argument (the menu for the items of a menu page). Without an override the owner is dropped.
    virtual bool ItemNotify(int scriptId, const char* item, const char* action, const CPage* owner,
                            int value1, int value2) {
        (void)owner;
        return ActionNotify(scriptId, item, action, value1, value2);
    }
    // CScriptManager::RemoveScript: deletes the script; false when no script has that id.
    virtual bool RemoveScript(int id) {
        (void)id;
        return false;
    }

    // Face animations.
    // CScriptManager::SpriteAnimNotify: the end of parts of a sequence, to the script's
    // SpriteAnimNotify; false when no script has that id.
    virtual bool SpriteAnimNotify(int scriptId, const char* item, const char* sequence, bool part1End,
                                  bool part2End, bool part3End) {
        (void)scriptId;
        (void)item;
        (void)sequence;
        (void)part1End;
        (void)part2End;
        (void)part3End;
        return false;
    }
    // CScriptManager::SpriteNotify: the pointer over an animation and the left button's state, to the
    // script's SpriteNotify; false when no script has that id.
    virtual bool SpriteNotify(int scriptId, const char* item, bool over, bool buttonDown) {
        (void)scriptId;
        (void)item;
        (void)over;
        (void)buttonDown;
        return false;
    }

    // Scenes at run time.
    // GetScriptManager: the game's script manager, kept by a scene while it holds a script; null
    // without a game.
    virtual CScriptManager* GetScriptManager() { return nullptr; }
    // CScriptManager::GetNextId: the highest script id in use plus one, 0 when none is loaded.
    virtual int GetNextId() { return 0; }
    // CScriptManager::AddScript: a script of the file, bound to the page, under the id; false when
    // it cannot be created or the id is taken.
    virtual bool AddScript(CPage* owner, int id, const char* path) {
        (void)owner;
        (void)id;
        (void)path;
        return false;
    }
    // CScriptManager::Update: the script's Update with the elapsed milliseconds; false when no script
    // has the id, else the call's result.
    virtual bool Update(int id, int elapsedMs) {
        (void)id;
        (void)elapsedMs;
        return false;
    }
    // CScriptManager::ZoneClicNotify: the pointer entering (1, 0), clicking (1, 1) or leaving (0, 0)
    // a zone; false when no script has the id, else the script's answer (true when its function is
    // missing or fails).
    virtual bool ZoneClicNotify(int scriptId, const char* zone, bool over, bool click) {
        (void)scriptId;
        (void)zone;
        (void)over;
        (void)click;
        return false;
    }
    // ExportCurrentViewToScript: sets the script globals "CurLevelFile", "CurLevel", "CurDecor",
    // "CurScene", "CurViewQuaternion0" to "3", "CurViewTranslation0" to "2" and "CurViewFOV".
    virtual void ExportCurrentViewToScript(const char* levelFile, const char* level, const char* decor,
                                           const char* scene, const CQuaternion& q, const CVector3& t,
                                           float fov) {
        (void)levelFile;
        (void)level;
        (void)decor;
        (void)scene;
        (void)q;
        (void)t;
        (void)fov;
    }
};

// Calls into the user interface: the interface bar (CInterface) and the items it makes for the scene.
class ISceneInterface {
public:
    virtual ~ISceneInterface() = default;

    // The video player's subtitles.
    // A new, empty text item (CTxtItem); null without a user interface.
    virtual std::unique_ptr<ISceneTextItem> CreateTextItem() { return nullptr; }

    // Scenes at run time. Each does nothing, and gives false, while the game has no interface bar.
    // CInterface::SetParentScript: that script also hears the bar's notifications.
    virtual bool SetParentScript(int scriptId) {
        (void)scriptId;
        return false;
    }
    // CInterface::SetAmbianceSound: the bar keeps the address of the decor's sound-manager field and
    // pauses its "Ambiance" while a dialogue voice plays.
    virtual bool SetAmbianceSound(CSoundManager** slot) {
        (void)slot;
        return false;
    }
    // CInterface::ClearAmbianceSound: the bar forgets the slot if it is the one it keeps and both
    // hold the same manager.
    virtual bool ClearAmbianceSound(CSoundManager** slot) {
        (void)slot;
        return false;
    }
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
