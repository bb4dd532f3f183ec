// One scene of a decor: one panorama node the player can stand in, with its script, its ambience
// volume and the item entries read from the level file. Its items exist only while it is entered.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scene/base/Page.h"
#include "scene/items/ItemRecord.h"

class CDecor;
class CItem;
class CWarpItem;

class CScene : public CPage {
public:
    CScene() = default;
    // DestroyItems, then the page.
    ~CScene() override;

    void Update(int timeMs) override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    void AfterDraw() override;
    // Stores the decor and the page's name, script file and volume; the scene is not entered and has
    // not been updated.
    virtual bool Init(CDecor* decor, const char* name, const char* scriptFile, float volume);
    // Creates the scene's script and items; Leave removes them. Leaving a scene that is not entered
    // does nothing.
    virtual void Enter();
    virtual void Leave();

    // Reads one scene of a level file into a new scene handed over at once through `scene`, which
    // belongs to the caller also when the read fails. Entries of unknown types and entries whose
    // loader fails are dropped; the scene fails when its volume cannot be read, its Init fails or
    // the file is damaged.
    static bool Load(int fileHandle, std::string& name, std::unique_ptr<CScene>& scene, CDecor* decor);

    // Appends the entry; false for none.
    bool AddItemRecord(std::unique_ptr<CItemRecord> entry);
    // Removes the scene's script, then destroys every item and entry.
    void DestroyItems();

    // The panorama item registers itself here when it is created.
    void SetPanoramaItem(CWarpItem* item) { m_panoramaItem = item; }
    CWarpItem* GetPanoramaItem() const { return m_panoramaItem; }
    CDecor* GetDecor() const { return m_decor; }
    bool IsEntered() const { return m_entered; }
    int GetLastUpdateTime() const { return m_lastUpdateTime; }
    bool IsAmbienceEnabled() const { return m_ambienceEnabled; }
    const std::vector<std::unique_ptr<CItemRecord>>& GetItemRecords() const { return m_entries; }

protected:
    // In file order; the scene owns them.
    std::vector<std::unique_ptr<CItemRecord>> m_entries;
    // The created items by kind; they belong to their entries.
    std::vector<CItem*> m_animationItems;
    std::vector<CItem*> m_panoramaItems;
    std::vector<CItem*> m_otherItems;
    std::map<std::string, CItem*> m_views;
    CDecor* m_decor = nullptr;
    CWarpItem* m_panoramaItem = nullptr;
    // -1: not updated since the scene was entered.
    int m_lastUpdateTime = -1;
    bool m_ambienceVolumeApplied = false;
    bool m_ambienceEnabled = false;
    bool m_entered = false;
};
