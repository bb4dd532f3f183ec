// One page of the menu: a background picture, the items its builder makes, and its own script,
// which receives every event of those items. Items and background exist while the page is shown;
// the script context lives as long as the page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "scene/base/ReleaseList.h"

class CDirectDrawSurface;
class CDirectDrawWindow;
class CImageItem;
class CItem;
class CMenu;
class CMenuPage;
class CScriptManager;

// Makes a page's items with the page's script id, notification on and the menu as owner, and hands
// each to CMenuPage::AddItem. True when the page is built.
using MenuPageBuilder = bool (*)(CMenu& menu, CMenuPage& page);

class CMenuPage {
public:
    CMenuPage();
    // Unload.
    virtual ~CMenuPage();
    CMenuPage(const CMenuPage&) = delete;
    CMenuPage& operator=(const CMenuPage&) = delete;

    // False when the name, the background file or the window is null. Otherwise Unload, then keeps
    // the name, script file, builder, menu and background file and, for a script file, makes the
    // page's script context under the script manager's next free id; false when that fails.
    bool Create(const char* name, const char* backgroundFile, const CDirectDrawWindow* window,
                const char* scriptFile, CMenu* menu, MenuPageBuilder builder);
    // The background, then the builder's items. False without a builder, when the background does
    // not load (the builder is not called), or when the builder fails.
    bool Load();
    // The background and the items go (deleted once no call into them can run); the script stays.
    void ClearItems();
    // ClearItems, and the script context is removed.
    void Unload();
    // False, storing and deleting nothing, for a null item or a name the page holds already.
    bool AddItem(const char* name, CItem* item);
    CItem* FindItem(const char* name) const;
    int GetScript() const { return m_scriptId; }
    // A new script file: the context of the page's id is replaced by one of the new file under the
    // same id, so the items built keep notifying the page's script. An empty file removes the page's
    // script. A page without an id takes the next free one.
    bool SetScript(const char* scriptFile);

    virtual void Update(int timeMs);
    virtual void Draw(CDirectDrawSurface* surface, bool locked);
    virtual void AfterDraw();

    const std::string& GetName() const { return m_name; }
    const std::string& GetBackgroundFile() const { return m_backgroundFile; }
    const std::string& GetScriptFile() const { return m_scriptFile; }
    CMenu* GetMenu() const { return m_menu; }
    MenuPageBuilder GetBuilder() const { return m_builder; }
    CImageItem* GetBackground() const { return m_background.get(); }
    const CItemList& GetItems() const { return m_items; }

private:
    std::string m_backgroundFile;
    std::unique_ptr<CImageItem> m_background;
    CItemList m_items;
    CMenu* m_menu = nullptr;
    MenuPageBuilder m_builder = nullptr;
    std::string m_name;
    int m_scriptId = -1;
    CScriptManager* m_scriptManager = nullptr;
    std::string m_scriptFile;
};
