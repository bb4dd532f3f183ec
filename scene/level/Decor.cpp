#include "scene/level/Decor.h"

#include "media/sound/SoundManager.h"
#include "scene/base/LevelFileReader.h"

CDecor::~CDecor() {
    DestroyScenes();
}

bool CDecor::Load(int fileHandle, std::string& name, std::unique_ptr<CDecor>& decor, CLevel* level) {
    decor = std::make_unique<CDecor>();
    if (!ReadLevelText(fileHandle, name))
        return false;
    decor->SetName(level, name.c_str());

    std::uint32_t sceneCount = ReadLevelCount(fileHandle);
    for (std::uint32_t i = 0; i < sceneCount && LevelDataLeft(fileHandle); ++i) {
        std::unique_ptr<CScene> scene;
        std::string sceneName;
        if (!CScene::Load(fileHandle, sceneName, scene, decor.get()))
            return false;
        if (!decor->AddScene(sceneName.c_str(), std::move(scene)))
            return false;
    }

    std::string ambience;
    if (!ReadLevelText(fileHandle, ambience))
        return false;
    decor->SetAmbiance(ambience.c_str());

    std::uint32_t soundCount = ReadLevelCount(fileHandle);
    for (std::uint32_t i = 0; i < soundCount && LevelDataLeft(fileHandle); ++i) {
        std::string soundName;
        std::string soundFile;
        if (!ReadLevelText(fileHandle, soundName) || !ReadLevelText(fileHandle, soundFile))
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
    Sound& sound = m_sounds[name ? name : ""];
    sound.file = file ? file : "";
    sound.loaded = false;
}

void CDecor::DestroyScenes() {
    Leave();
    m_currentScene = nullptr;
    for (auto& [sceneName, scene] : m_scenes) {
        if (scene)
            scene->DestroyItems();
        scene.reset();
    }
    m_scenes.clear();
}
