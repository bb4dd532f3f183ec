// One decor of a level: a group of scenes sharing an ambience and a set of named sounds.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "scene/level/Scene.h"

class CLevel;
class CSoundManager;

class CDecor {
public:
    // The name of the ambience in the decor's sound manager.
    static constexpr const char* kAmbienceSound = "Ambiance";

    // A named sound of the decor: its file, and whether it is in the sound manager.
    struct Sound {
        std::string file;
        bool loaded = false;
    };

    CDecor() = default;
    // DestroyScenes.
    virtual ~CDecor();
    CDecor(const CDecor&) = delete;
    CDecor& operator=(const CDecor&) = delete;

    // Reads one decor of a level file into a new decor handed over at once through `decor`, which
    // belongs to the caller also when the read fails. False when a scene fails or a scene name
    // repeats.
    static bool Load(int fileHandle, std::string& name, std::unique_ptr<CDecor>& decor, CLevel* level);

    bool SetName(CLevel* level, const char* name);
    // False, and the scene freed, when the name is taken.
    bool AddScene(const char* name, std::unique_ptr<CScene> scene);
    // Replaces the ambience file (empty or null: none), dropping a loaded ambience.
    void SetAmbiance(const char* file);
    // Sets the sound of that name to the file, not loaded.
    void AddSound(const char* name, const char* file);
    // Leaves the decor, forgets the current scene, then destroys every scene.
    void DestroyScenes();

    // Loads the decor's sounds and starts its ambience; Leave undoes it.
    void Enter();
    void Leave();
    // Deletes the decor's sound manager, if any.
    void DestroySounds();

    const std::string& GetName() const { return m_name; }
    CLevel* GetLevel() const { return m_level; }
    const std::map<std::string, std::unique_ptr<CScene>>& GetScenes() const { return m_scenes; }
    CScene* GetCurScene() const { return m_currentScene; }
    CSoundManager* GetSoundManager() const { return m_soundManager; }
    const std::string& GetAmbienceFile() const { return m_ambienceFile; }
    bool HasAmbience() const { return m_hasAmbience; }
    bool IsAmbienceLoaded() const { return m_ambienceLoaded; }
    const std::map<std::string, Sound>& GetSounds() const { return m_sounds; }

protected:
    CLevel* m_level = nullptr;
    std::map<std::string, std::unique_ptr<CScene>> m_scenes;
    CScene* m_currentScene = nullptr;
    // Owned; exists only while the decor is entered. A plain pointer because the interface bar
    // keeps the address of this field.
    CSoundManager* m_soundManager = nullptr;
    std::string m_ambienceFile;
    bool m_ambienceLoaded = false;
    std::map<std::string, Sound> m_sounds;
    std::string m_name;
    bool m_hasAmbience = false;
};
