// Scenes and decors at run time: entering, leaving and the frame.
//
// Until a scene is entered it has no script and no item, and leaving it does nothing; destroying a
// level leaves its decors and scenes first.
#include "media/sound/SoundManager.h"
#include "scene/base/SceneServices.h"
#include "scene/level/Decor.h"
#include "scene/level/Scene.h"

void CScene::Update(int timeMs) {
    (void)timeMs;
}

void CScene::Draw(CDirectDrawSurface* surface, bool locked) {
    (void)surface;
    (void)locked;
}

void CScene::AfterDraw() {}

void CScene::Enter() {}

void CScene::Leave() {
    if (!m_entered)
        return;
    if (m_soundManager)
        m_soundManager->SetScriptId(0);
    if (m_scriptManager && m_scriptId != -1) {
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

void CDecor::Enter() {}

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
    delete m_soundManager;
    m_soundManager = nullptr;
}
