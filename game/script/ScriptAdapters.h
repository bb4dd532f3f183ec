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
    bool RemoveScript(int id) override;

private:
    CScriptManager& m_scripts;
};
