// Levels, decors and scenes at run time: choosing the current decor and scene, entering and leaving
// them, the frame of the current scene, its animation commands and its named views.
//
// Until a scene is entered it has no script and no item, and leaving it does nothing; destroying a
// level leaves its decors and scenes first.
#include <string>

#include "engine/math/Camera.h"
#include "engine/math/SceneNode.h"
#include "engine/platform/DebugLog.h"
#include "host/FloatToInt.h"
#include "media/sound/SoundManager.h"
#include "scene/base/SceneServices.h"
#include "scene/items/SpwItem.h"
#include "scene/items/ViewItem.h"
#include "scene/items/WarpItem.h"
#include "scene/level/Decor.h"
#include "scene/level/Level.h"
#include "scene/level/Scene.h"

namespace {

// Sound categories of the decor's sounds.
constexpr int kSoundEffects = 1;
constexpr int kAmbienceAndMusic = 3;
// Loop count of the ambience: forever.
constexpr int kLoopForever = -1;

} // namespace

// ---- Level ---------------------------------------------------------------------------------------

bool CLevel::SetCurDecor(const char* name) {
    if (!name)
        return false;
    auto found = m_decors.find(name);
    if (found == m_decors.end() || !found->second)
        return false;
    CDecor* decor = found->second.get();
    if (decor == m_currentDecor)
        return true;
    if (m_currentDecor)
        m_currentDecor->Leave();
    m_currentDecor = decor;
    m_currentDecor->Enter();
    return true;
}

bool CLevel::SetCurScene(const char* name) {
    return m_currentDecor && m_currentDecor->SetCurScene(name);
}

bool CLevel::SetCameraView(const char* view, bool smooth) {
    return m_currentDecor && m_currentDecor->SetCameraView(view, smooth);
}

void CLevel::SetCurrentView(const CQuaternion* q, const CVector3* t, float fov) {
    if (m_currentDecor && q && t)
        m_currentDecor->SetCurrentView(*q, *t, fov);
}

void CLevel::ExportCurrentView() {
    if (!m_currentDecor)
        return;
    const CScene* scene = m_currentDecor->GetCurScene();
    const std::string sceneName = scene ? scene->GetName() : std::string();
    CQuaternion q(0.0f, 0.0f, 0.0f, 1.0f);
    CVector3 t(0.0f, 0.0f, 0.0f);
    float fov = 0.0f;
    m_currentDecor->GetCurrentView(&q, &t, &fov);
    SceneScripts().ExportCurrentViewToScript(m_filePath.c_str(), m_name.c_str(),
                                             m_currentDecor->GetName().c_str(), sceneName.c_str(), q, t, fov);
}

const char* CLevel::GetCurDecorName() const {
    return m_currentDecor ? m_currentDecor->GetName().c_str() : nullptr;
}

const char* CLevel::GetCurSceneName() const {
    const CScene* scene = GetCurScene();
    return scene ? scene->GetName().c_str() : nullptr;
}

CScene* CLevel::GetCurScene() const {
    return m_currentDecor ? m_currentDecor->GetCurScene() : nullptr;
}

bool CLevel::LeaveCurDecor() {
    if (m_currentDecor)
        m_currentDecor->Leave();
    m_currentDecor = nullptr;
    return true;
}

// ---- Decor ---------------------------------------------------------------------------------------

bool CDecor::SetCurScene(const char* name) {
    if (!name)
        return false;
    auto found = m_scenes.find(name);
    if (found == m_scenes.end() || !found->second)
        return false;
    // The current scene named again is left too, so that it starts afresh.
    if (m_currentScene)
        m_currentScene->Leave();
    m_currentScene = found->second.get();
    m_currentScene->Enter();
    return true;
}

bool CDecor::SetCameraView(const char* view, bool smooth) {
    return m_currentScene && m_currentScene->SetCameraView(view, smooth);
}

void CDecor::GetCurrentView(CQuaternion* q, CVector3* t, float* fov) const {
    if (m_currentScene)
        m_currentScene->GetCurrentView(q, t, fov);
}

void CDecor::SetCurrentView(const CQuaternion& q, const CVector3& t, float fov) {
    if (m_currentScene && m_currentScene->GetPanoramaItem())
        CScene::ShowView(q, t, fov);
}

void CDecor::Enter() {
    DestroySounds();
    m_soundManager = new CSoundManager;
    m_soundManager->Create();
    SceneGame().RegisterSoundManager(m_soundManager);
    SceneInterface().SetAmbianceSound(&m_soundManager);

    if (m_hasAmbience && !m_ambienceFile.empty()) {
        m_ambienceLoaded =
            m_soundManager->AddStream(kAmbienceSound, m_ambienceFile.c_str(), kAmbienceAndMusic, false);
        if (m_ambienceLoaded) {
            // Silent until a scene is drawn: the scene sets its own volume.
            m_soundManager->PlaySound(kAmbienceSound, kLoopForever);
            m_soundManager->SetVolume(kAmbienceSound, 0);
        }
    }
    for (auto& [soundName, sound] : m_sounds)
        sound.loaded =
            m_soundManager->AddSound(soundName.c_str(), sound.file.c_str(), kSoundEffects, false, true);
}

void CDecor::Leave() {
    if (m_currentScene)
        m_currentScene->Leave();
    if (m_hasAmbience && m_ambienceLoaded) {
        if (m_soundManager)
            m_soundManager->RemoveSound(kAmbienceSound);
        m_ambienceLoaded = false;
    }
    for (auto& [soundName, sound] : m_sounds) {
        if (!sound.loaded)
            continue;
        if (m_soundManager)
            m_soundManager->RemoveSound(soundName.c_str());
        sound.loaded = false;
    }
    DestroySounds();
}

void CDecor::DestroySounds() {
    if (!m_soundManager)
        return;
    SceneInterface().ClearAmbianceSound(&m_soundManager);
    SceneGame().UnregisterSoundManager(m_soundManager);
    delete m_soundManager;
    m_soundManager = nullptr;
}

// ---- Scene ---------------------------------------------------------------------------------------

void CScene::Enter() {
    m_lastUpdateTime = -1;
    m_soundManager = m_decor ? m_decor->GetSoundManager() : nullptr;
    m_scriptManager = SceneScripts().GetScriptManager();

    if (!m_scriptFile.empty()) {
        m_scriptId = SceneScripts().GetNextId();
        if (!SceneScripts().AddScript(this, m_scriptId, m_scriptFile.c_str())) {
            // The id stays, but the script is not the scene's: a later scene may be given the same
            // id, and this scene must never remove that one.
            m_scriptManager = nullptr;
            return;
        }
        SceneInterface().SetParentScript(m_scriptId);
    } else {
        m_scriptId = -1;
    }

    // The end of a decor sound goes to this scene's script.
    if (m_soundManager)
        m_soundManager->SetScriptId(m_scriptId);
    m_ambienceEnabled = m_decor && m_decor->HasAmbience();

    for (std::unique_ptr<CItemRecord>& entry : m_entries) {
        if (entry->item)
            continue;
        CItem* created = entry->create ? entry->create(entry->typeRecord, this) : nullptr;
        if (!created)
            break;
        entry->item.reset(created);
        switch (created->GetKind()) {
        case CItem::kKindPanorama:
            m_panoramaItems.push_back(created);
            break;
        case CItem::kKindAnimation:
            m_animationItems.push_back(created);
            break;
        case CItem::kKindView:
            m_views[entry->itemName] = created;
            break;
        default:
            m_otherItems.push_back(created);
            break;
        }
    }
    m_entered = true;
}

void CScene::Leave() {
    if (!m_entered)
        return;
    // No script hears the decor's sounds until a scene is entered again.
    if (m_soundManager)
        m_soundManager->SetScriptId(-1);
    if (HasScript()) {
        SceneScripts().RemoveScript(m_scriptId);
        m_scriptManager = nullptr;
    }
    for (std::unique_ptr<CItemRecord>& entry : m_entries)
        entry->DestroyItem();
    m_animationItems.clear();
    m_panoramaItems.clear();
    m_otherItems.clear();
    m_views.clear();
    m_panoramaItem = nullptr;
    m_ambienceVolumeApplied = false;
    m_entered = false;
}

void CScene::Update(int timeMs) {
    for (std::unique_ptr<CItemRecord>& entry : m_entries) {
        if (entry->item)
            entry->item->Update(timeMs);
    }
    if (HasScript()) {
        const int elapsed = m_lastUpdateTime == -1 ? 0 : timeMs - m_lastUpdateTime;
        SceneScripts().Update(m_scriptId, elapsed);
    }
    m_lastUpdateTime = timeMs;
}

void CScene::Draw(CDirectDrawSurface* surface, bool locked) {
    // The animations paint into the faces, the panorama draws the faces, and zones draw nothing.
    for (CItem* item : m_animationItems)
        item->Draw(surface, locked);
    for (CItem* item : m_panoramaItems)
        item->Draw(surface, locked);
    for (CItem* item : m_otherItems)
        item->Draw(surface, locked);

    if (m_ambienceEnabled && !m_ambienceVolumeApplied && m_soundManager) {
        m_ambienceVolumeApplied = true;
        // In single precision, as the volume is kept: 0.35 gives 35.
        const float volume = m_volume * 100.0f;
        m_soundManager->SetVolume(CDecor::kAmbienceSound, static_cast<std::uint32_t>(FloatToInt32(volume)));
    }
}

void CScene::AfterDraw() {
    for (std::unique_ptr<CItemRecord>& entry : m_entries) {
        if (entry->item)
            entry->item->AfterDraw();
    }
}

CSpwItem* CScene::FindAnimation(const char* item) const {
    if (!item)
        return nullptr;
    for (CItem* animation : m_animationItems) {
        if (animation->GetName() == item)
            return dynamic_cast<CSpwItem*>(animation);
    }
    return nullptr;
}

bool CScene::PlayAnimSprite(const char* item, const char* sequence, int frame) {
    CSpwItem* animation = FindAnimation(item);
    if (!animation)
        return false;
    // The scripts are told the command was taken whatever the item made of it.
    if (!animation->PlaySequence(sequence, frame)) {
        const std::string line = std::string("Erreur ( CScene \\ PlayAnimSprite ) : Sequence ") +
                                 (sequence ? sequence : "") + " de " + item + " impossible a jouer !";
        DebugLogWrite(line.c_str());
    }
    return true;
}

int CScene::StopAnimSprite(const char* item) {
    CSpwItem* animation = FindAnimation(item);
    return animation ? animation->StopSequence() : -1;
}

bool CScene::PauseAnimSprite(const char* item, bool pause) {
    CSpwItem* animation = FindAnimation(item);
    if (!animation)
        return false;
    animation->SetPaused(pause);
    return true;
}

void CScene::ShowView(const CQuaternion& q, const CVector3& t, float fov) {
    CSceneNode* root = SceneRoot();
    CSceneNode& target = GetTargetNode();
    CCamera& camera = GetPanoramaCamera();
    target.SetOrientation(root, q);
    target.SetPosition(root, t);
    camera.SetFieldOfView(fov, -1, -1, 4, 3);
    CQuaternion shown;
    CQuaternion heading;
    camera.m_node.GetOrientation(shown, root);
    target.GetOrientation(heading, root);
    CQuaternion::Slerp(shown, shown, heading, 1.0f);
    camera.m_node.SetOrientation(root, shown);
}

bool CScene::SetCameraView(const char* view, bool smooth) {
    if (!view || !m_panoramaItem)
        return false;
    auto found = m_views.find(view);
    if (found == m_views.end())
        return false;
    const auto* viewItem = dynamic_cast<const CViewItem*>(found->second);
    const ViewItemRecord* record = viewItem ? viewItem->GetRecord() : nullptr;
    if (!record)
        return false;

    if (smooth) {
        PanoramaView destination;
        destination.orientation = record->orientation;
        destination.translation = record->translation;
        destination.fieldOfView = record->fieldOfView;
        m_panoramaItem->StartSmoothMove(destination);
    } else {
        ShowView(record->orientation, record->translation, record->fieldOfView);
        m_panoramaItem->StopSmoothMove();
    }
    return true;
}

void CScene::GetCurrentView(CQuaternion* q, CVector3* t, float* fov) const {
    if (!m_panoramaItem) {
        if (fov)
            *fov = 0.0f;
        return;
    }
    CSceneNode* root = SceneRoot();
    CCamera& camera = GetPanoramaCamera();
    if (t)
        camera.m_node.GetPosition(*t, root);
    if (fov)
        *fov = camera.m_fieldOfView;
    if (q)
        camera.m_node.GetOrientation(*q, root);
}
