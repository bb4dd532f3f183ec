/*
 * Builds a scene from level-file data and takes it down again. Load reads the header texts and the
 * volume, hands them to Init, then appends one entry per item it could read, so m_entries keeps
 * the file's order. DestroyItems undoes both sides: the script and item lists of an entered scene,
 * and the entries themselves.
 */
#include "scene/level/Scene.h"

#include "scene/base/LevelFileReader.h"
#include "scene/base/SceneServices.h"
#include "scene/items/ItemTypeRegistry.h"
#include "scene/level/LevelRecordRead.h"

CScene::~CScene() {
    DestroyItems();
}

bool CScene::Init(CDecor* decor, const char* name, const char* scriptFile, float volume) {
    if (!CPage::Init(name, scriptFile, volume))
        return false;
    m_decor = decor;
    m_ambienceEnabled = false;
    m_lastUpdateTime = -1;
    return true;
}

bool CScene::Load(int fileHandle, std::string& name, std::unique_ptr<CScene>& scene, CDecor* decor) {
    scene = std::make_unique<CScene>();
    std::string scriptFile;
    float volume = 0.0f;
    if (!ReadLevelRecordText(fileHandle, name, LevelField::Inside) ||
        !ReadLevelRecordText(fileHandle, scriptFile, LevelField::Inside) ||
        !ReadLevelRecordFloat(fileHandle, volume, LevelField::Required))
        return false;
    // A negative volume becomes 0, but nothing here limits it upwards: 1.5 reaches Init as 1.5.
    if (volume < 0.0f)
        volume = 0.0f;
    if (!scene->Init(decor, name.c_str(), scriptFile.c_str(), volume))
        return false;

    std::uint32_t itemCount = 0;
    if (!ReadLevelRecordCount(fileHandle, itemCount, LevelField::Inside))
        return false;
    // A file that ends here leaves the scene without (more) items.
    for (std::uint32_t i = 0; i < itemCount && LevelDataLeft(fileHandle); ++i) {
        // Compared with the position after the read, to notice an entry that consumed nothing.
        std::int64_t start = LevelFilePosition(fileHandle);
        auto entry = std::make_unique<CItemRecord>();
        switch (ReadItemRecord(fileHandle, entry.get())) {
        case ItemRecordStatus::Loaded:
            if (!scene->AddItemRecord(std::move(entry)))
                return false;
            break;
        case ItemRecordStatus::Dropped:
            break;
        case ItemRecordStatus::Damaged:
            return false;
        }
        if (LevelFilePosition(fileHandle) == start) {
            // With no type registered nothing is read: the remaining entries would read nothing
            // either. Otherwise an entry always reads its texts' lengths: nothing read means the
            // data cannot be read.
            if (ItemTypeRegistry().empty())
                break;
            return false;
        }
    }
    return true;
}

bool CScene::AddItemRecord(std::unique_ptr<CItemRecord> entry) {
    if (!entry)
        return false;
    m_entries.push_back(std::move(entry));
    return true;
}

void CScene::DestroyItems() {
    // Both tests are needed: Leave clears m_scriptManager but keeps m_scriptId, so a script
    // already removed there is not removed twice.
    if (m_scriptManager && m_scriptId != -1) {
        SceneScripts().RemoveScript(m_scriptId);
        m_scriptManager = nullptr;
    }
    // These lists only borrow items owned by the entries, so they are emptied before the items go.
    m_animationItems.clear();
    m_panoramaItems.clear();
    m_otherItems.clear();
    m_views.clear();
    m_panoramaItem = nullptr;
    for (std::unique_ptr<CItemRecord>& entry : m_entries) {
        // The item goes before the type record it was created from.
        entry->DestroyItem();
        entry->FreeTypeRecord();
        entry.reset();
    }
    m_entries.clear();
}
