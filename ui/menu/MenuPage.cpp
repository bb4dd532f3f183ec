/*
 * Holds one menu page: its background, its items and the id of its script. Creating the page only
 * stores the names and adds the script to the script manager; the picture and the items come with
 * loading, through the builder, and go again when the menu switches away. The script stays until
 * the page is unloaded or given another one. Each frame updates the items before the script.
 */
#include "ui/menu/MenuPage.h"

#include <new>

#include "game/core/Game.h"
#include "game/script/ScriptManager.h"
#include "scene/base/SceneServices.h"
#include "ui/items/ImageItem.h"
#include "ui/menu/Menu.h"

CMenuPage::CMenuPage() = default;

CMenuPage::~CMenuPage() {
    Unload();
}

bool CMenuPage::Create(const char* name, const char* backgroundFile, const CDirectDrawWindow* window,
                       const char* scriptFile, CMenu* menu, MenuPageBuilder builder) {
    if (!name || !backgroundFile || !window)
        return false;
    // Runs before the fields are overwritten, since it needs the old id and script manager to
    // remove the old script.
    Unload();
    m_name = name;
    m_scriptFile = scriptFile ? scriptFile : "";
    m_builder = builder;
    m_menu = menu;
    m_backgroundFile = backgroundFile;
    m_scriptManager = GetScriptManager();
    if (m_scriptFile.empty())
        return true;
    if (!m_scriptManager)
        return false;
    const int id = static_cast<int>(m_scriptManager->GetNextId());
    if (!m_scriptManager->AddScript(menu, static_cast<std::uint32_t>(id), m_scriptFile.c_str()))
        return false;
    // Kept only once the script was added, so Unload does not remove an id that was never taken.
    m_scriptId = id;
    return true;
}

bool CMenuPage::Load() {
    // Without a builder nothing is loaded, not even the background.
    if (!m_builder)
        return false;
    m_background.reset(new (std::nothrow) CImageItem);
    if (!m_background)
        return false;
    if (!m_background->CreateAt("Background", m_backgroundFile.c_str(), SceneGame().GetWindow(), 0, 0))
        return false;
    // A false from the builder leaves the background, and the items it had added, in place until
    // ClearItems.
    return m_menu && m_builder(*m_menu, *this);
}

void CMenuPage::ClearItems() {
    // The item whose event cleared the page may still be running: everything goes to the release list.
    CReleaseList::Release(std::move(m_background));
    m_items.Clear();
}

void CMenuPage::Unload() {
    ClearItems();
    if (m_scriptId != -1 && m_scriptManager)
        m_scriptManager->RemoveScript(static_cast<std::uint32_t>(m_scriptId));
    m_scriptId = -1;
}

bool CMenuPage::AddItem(const char* name, CItem* item) {
    return m_items.Add(name, item);
}

CItem* CMenuPage::FindItem(const char* name) const {
    return m_items.Find(name);
}

bool CMenuPage::SetScript(const char* scriptFile) {
    m_scriptFile = scriptFile ? scriptFile : "";
    // The script manager keeps a script alive until its own running call returns, so a page script
    // may replace itself.
    if (m_scriptId != -1 && m_scriptManager)
        m_scriptManager->RemoveScript(static_cast<std::uint32_t>(m_scriptId));
    if (m_scriptFile.empty()) {
        m_scriptId = -1;
        return true;
    }
    if (!m_scriptManager)
        m_scriptManager = GetScriptManager();
    if (!m_scriptManager) {
        m_scriptId = -1;
        return false;
    }
    // A replacement runs under the id of the script it replaces; a page without one takes a new
    // id.
    const int id = m_scriptId != -1 ? m_scriptId : static_cast<int>(m_scriptManager->GetNextId());
    if (!m_scriptManager->AddScript(m_menu, static_cast<std::uint32_t>(id), m_scriptFile.c_str())) {
        m_scriptId = -1;
        return false;
    }
    m_scriptId = id;
    return true;
}

void CMenuPage::Update(int timeMs) {
    // Stops after the item whose event changed the page (another page shown, this one rebuilt).
    m_items.Update(timeMs);
    // The id is tested after the items' update, because an item's event may have replaced or
    // removed the script.
    if (m_scriptManager && m_scriptId != -1)
        m_scriptManager->Update(static_cast<std::uint32_t>(m_scriptId), static_cast<std::uint32_t>(timeMs));
}

void CMenuPage::Draw(CDirectDrawSurface* surface, bool locked) {
    // Drawn first, so that the items lie on top.
    if (m_background)
        m_background->Draw(surface, locked);
    m_items.Draw(surface, locked);
}

void CMenuPage::AfterDraw() {
    m_items.AfterDraw();
}
