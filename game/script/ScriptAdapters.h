// The script manager as the lower layers reach it: the sound managers' notifications and the scene's
// script calls. The game installs both over its script manager (SetSoundScriptNotifier,
// SetSceneScripts) and uninstalls them before the manager goes.
#pragma once

#include "media/sound/GameSound.h"
#include "scene/base/SceneServices.h"

class CScriptManager;

// A sound that restarted or ended, to its script's SoundNotify. The id -1 (no script) goes nowhere.
class CSoundScriptAdapter : public ISoundScriptNotifier {
public:
    explicit CSoundScriptAdapter(CScriptManager& scripts) : m_scripts(scripts) {}
    void SoundNotify(int scriptId, const char* sound, bool restarted, bool finished, int value) override;

private:
    CScriptManager& m_scripts;
};

// The scene's calls into the script manager. Script ids are never negative: a negative id names no
// script.
class CSceneScriptsAdapter : public ISceneScripts {
public:
    explicit CSceneScriptsAdapter(CScriptManager& scripts) : m_scripts(scripts) {}

    // `value1` is the event's data, which names an object only as a pointer: an integer goes out as
    // nil. `value2` is the event's number, as an unsigned value.
    bool ActionNotify(int scriptId, const char* item, const char* action, int value1, int value2) override;
    // The owner goes out as its userdata: nil unless the scripts hold it (the menu).
    bool ItemNotify(int scriptId, const char* item, const char* action, const CPage* owner, int value1,
                    int value2) override;
    bool RemoveScript(int id) override;
    // True when the script exists (its function, if any, was called).
    bool SpriteAnimNotify(int scriptId, const char* item, const char* sequence, bool part1End, bool part2End,
                          bool part3End) override;
    bool SpriteNotify(int scriptId, const char* item, bool over, bool buttonDown) override;
    CScriptManager* GetScriptManager() override { return &m_scripts; }
    int GetNextId() override;
    bool AddScript(CPage* owner, int id, const char* path) override;
    bool Update(int id, int elapsedMs) override;
    bool ZoneClicNotify(int scriptId, const char* zone, bool over, bool click) override;
    void ExportCurrentViewToScript(const char* levelFile, const char* level, const char* decor,
                                   const char* scene, const CQuaternion& q, const CVector3& t,
                                   float fov) override;

private:
    CScriptManager& m_scripts;
};
