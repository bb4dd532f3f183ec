// A recording fake of the scene services for tests: every call is appended to a log as one text line
// ("ActionNotify 3 door click 0 0"), and results come from fields the test sets. Installs itself for
// its lifetime.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/image/PixelFormat.h"
#include "scene/base/SceneServices.h"

class CFakeSceneServices : public ISceneGame, public ISceneScripts, public ISceneInterface {
public:
    CFakeSceneServices();
    ~CFakeSceneServices() override;
    CFakeSceneServices(const CFakeSceneServices&) = delete;
    CFakeSceneServices& operator=(const CFakeSceneServices&) = delete;

    // ISceneGame. "GetScreenSize", "GetBackBuffer", "GetBackBufferFormat", "SetMouseFrozen 1".
    bool GetScreenSize(int& width, int& height) override;
    CDirectDrawSurface* GetBackBuffer() override;
    bool GetBackBufferFormat(CPixelFormat& format) override;
    bool SetMouseFrozen(bool on) override;

    // ISceneScripts. "ActionNotify 3 door click 0 0", "RemoveScript 3".
    bool ActionNotify(int scriptId, const char* item, const char* action, int value1, int value2) override;
    bool RemoveScript(int id) override;

    // The video player. "StartFade 1 -1 4", "SetFramePresented"; "CreateTextItem", after which the
    // text item logs "TextItem Create SubTitle <text> <font> <colour hex> <x> <y> <h> <v> <w> <h>",
    // "TextItem SetText <text>", "TextItem Draw <locked>" and "TextItem Delete".
    bool StartFade(int capture, int duration, int frames) override;
    bool SetFramePresented() override;
    std::unique_ptr<ISceneTextItem> CreateTextItem() override;

    // The panorama's calls. "GetMemoVar BLUR", "GetMousePosition", "IsCursorVisible",
    // "GetCursorCount", "SetCurrentCursor 4".
    bool GetMemoVar(const char* key, std::string& value) override;
    bool GetMousePosition(int& x, int& y) override;
    bool IsCursorVisible() override;
    int GetCursorCount() override;
    bool SetCurrentCursor(int id) override;

    // The lines of `calls` that start with the prefix, in order.
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const;

    // Every call made through the services, in order.
    std::vector<std::string> calls;

    // Results. The screen is the large-screen layout's and the back buffer 5-6-5 unless a test says
    // otherwise.
    int screenWidth = 800;
    int screenHeight = 600;
    bool hasScreen = true;
    // Not owned; null unless a test sets one.
    CDirectDrawSurface* backBuffer = nullptr;
    CPixelFormat backBufferFormat = CPixelFormat().FromId(PixelFormatId::R5G6B5);
    bool hasBackBuffer = true;
    bool mouseFrozen = false;
    bool actionNotifyResult = true;
    bool removeScriptResult = true;

    // The video player: CreateTextItem gives null when false; the text item's Create result.
    bool hasTextItems = true;
    bool textItemCreateResult = true;
    // The text item made last (owned by whoever asked for it), its current text.
    ISceneTextItem* lastTextItem = nullptr;
    std::string lastText;

    // The panorama's: ini values by key (a missing key reads empty), the mouse, the cursors.
    std::vector<std::pair<std::string, std::string>> memoVars;
    int mouseX = 320;
    int mouseY = 240;
    bool hasMouse = true;
    bool cursorVisible = true;
    int cursorCount = 9;
    int currentCursor = -1;
};
