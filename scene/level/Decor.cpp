/*
 * Builds a decor from an open level file, field by field: name, scenes, ambience, then sounds.
 * Load fills the decor through its own setters and stops at the first failure, leaving in the
 * decor what was read so far. Scenes are owned by the map, so teardown leaves the decor first and
 * frees the scenes last.
 */
#include "scene/level/Decor.h"

#include "media/sound/SoundManager.h"
#include "scene/base/LevelFileReader.h"
#include "scene/level/LevelRecordRead.h"

CDecor::~CDecor() {
    DestroyScenes();
}

bool CDecor::Load(int fileHandle, std::string& name, std::unique_ptr<CDecor>& decor, CLevel* level) {
    decor = std::make_unique<CDecor>();
    if (!ReadLevelRecordText(fileHandle, name, LevelField::Inside))
        return false;
    decor->SetName(level, name.c_str());

    std::uint32_t sceneCount = 0;
    if (!ReadLevelRecordCount(fileHandle, sceneCount, LevelField::Inside))
        return false;
    for (std::uint32_t i = 0; i < sceneCount; ++i) {
        // Every scene announced must be there.
        if (!LevelDataLeft(fileHandle))
            return false;
        std::unique_ptr<CScene> scene;
        std::string sceneName;
        if (!CScene::Load(fileHandle, sceneName, scene, decor.get()))
            return false;
        if (!decor->AddScene(sceneName.c_str(), std::move(scene)))
            return false;
    }

    // A file that ends after the scenes leaves the decor without ambience or sounds.
    std::string ambience;
    if (!ReadLevelRecordText(fileHandle, ambience, LevelField::Between))
        return false;
    decor->SetAmbiance(ambience.c_str());

    std::uint32_t soundCount = 0;
    if (!ReadLevelRecordCount(fileHandle, soundCount, LevelField::Between))
        return false;
    // The count is only an upper limit. With 4294967295 sounds announced and one in the file, the
    // loop ends after one pass.
    for (std::uint32_t i = 0; i < soundCount && LevelDataLeft(fileHandle); ++i) {
        std::string soundName;
        std::string soundFile;
        if (!ReadLevelRecordText(fileHandle, soundName, LevelField::Inside) ||
            !ReadLevelRecordText(fileHandle, soundFile, LevelField::Inside))
            return false;
        decor->AddSound(soundName.c_str(), soundFile.c_str());
    }
    return true;
}

bool CDecor::SetName(CLevel* level, const char* name) {
    m_level = level;
    m_name = name ? name : "";
    return true;
}

bool CDecor::AddScene(const char* name, std::unique_ptr<CScene> scene) {
    // emplace leaves an existing entry alone and reports false in second. A null name counts as
    // the empty name.
    return m_scenes.emplace(name ? name : "", std::move(scene)).second;
}

void CDecor::SetAmbiance(const char* file) {
    if (m_hasAmbience) {
        if (m_soundManager)
            m_soundManager->RemoveSound(kAmbienceSound);
        m_ambienceLoaded = false;
    }
    m_ambienceFile = file ? file : "";
    m_hasAmbience = !m_ambienceFile.empty();
}

void CDecor::AddSound(const char* name, const char* file) {
    // Finds the earlier entry or creates one, so a repeated name keeps the later file: Door with
    // a.wav, then b.wav, ends as b.wav.
    Sound& sound = m_sounds[name ? name : ""];
    sound.file = file ? file : "";
    sound.loaded = false;
}

void CDecor::DestroyScenes() {
    // Runs while the scenes and the current scene pointer are still valid.
    Leave();
    m_currentScene = nullptr;
    for (auto& [sceneName, scene] : m_scenes) {
        // An entry can hold null, because AddScene stores whatever pointer it is given.
        if (scene)
            scene->DestroyItems();
        scene.reset();
    }
    m_scenes.clear();
}
