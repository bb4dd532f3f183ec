#include "game/script/ScriptAdapters.h"

#include <cstdint>

#include "game/script/ScriptManager.h"

void CSoundScriptAdapter::SoundNotify(int scriptId, const char* sound, bool restarted, bool finished,
                                      int value) {
    if (scriptId < 0)
        return;
    m_scripts.SoundNotify(static_cast<std::uint32_t>(scriptId), sound, restarted, finished, value);
}

bool CSceneScriptsAdapter::ActionNotify(int scriptId, const char* item, const char* action, int value1,
                                        int value2) {
    (void)value1;
    if (scriptId < 0)
        return false;
    return m_scripts.ActionNotify(static_cast<std::uint32_t>(scriptId), item, action, nullptr,
                                  static_cast<std::uint32_t>(value2));
}

bool CSceneScriptsAdapter::RemoveScript(int id) {
    return id >= 0 && m_scripts.RemoveScript(static_cast<std::uint32_t>(id));
}
