/*
 * Forwards calls that carry signed int script ids to m_scripts, whose ids are passed as
 * std::uint32_t. A negative id is turned away before the cast, since -1 would otherwise become
 * 4294967295 and name a different script. Methods returning bool report such an id as false, and
 * the sound notification just drops it.
 */
#include "game/script/ScriptAdapters.h"

#include <climits>
#include <cstdint>

#include "game/script/ScriptManager.h"

void CSoundScriptAdapter::SoundNotify(int scriptId, const char* sound, bool restarted, bool finished,
                                      int value) {
    if (scriptId < 0)
        return;
    m_scripts.SoundNotify(static_cast<std::uint32_t>(scriptId), sound, restarted, finished, value);
}

// Takes the same manager call as ItemNotify but passes a null owner page. value1 is dropped in
// both, and only value2 reaches the script.
bool CSceneScriptsAdapter::ActionNotify(int scriptId, const char* item, const char* action, int value1,
                                        int value2) {
    (void)value1;
    if (scriptId < 0)
        return false;
    return m_scripts.ActionNotify(static_cast<std::uint32_t>(scriptId), item, action, nullptr,
                                  static_cast<std::uint32_t>(value2));
}

bool CSceneScriptsAdapter::ItemNotify(int scriptId, const char* item, const char* action, const CPage* owner,
                                      int value1, int value2) {
    (void)value1;
    if (scriptId < 0)
        return false;
    return m_scripts.ActionNotify(static_cast<std::uint32_t>(scriptId), item, action, owner,
                                  static_cast<std::uint32_t>(value2));
}

bool CSceneScriptsAdapter::RemoveScript(int id) {
    return id >= 0 && m_scripts.RemoveScript(static_cast<std::uint32_t>(id));
}

bool CSceneScriptsAdapter::SpriteAnimNotify(int scriptId, const char* item, const char* sequence,
                                            bool part1End, bool part2End, bool part3End) {
    // The result tells the caller that the script exists, not that it reacted, so the lookup has
    // to come before the notification.
    if (scriptId < 0 || !m_scripts.GetScript(static_cast<std::uint32_t>(scriptId)))
        return false;
    m_scripts.SpriteAnimNotify(static_cast<std::uint32_t>(scriptId), item, sequence, part1End, part2End,
                               part3End);
    return true;
}

bool CSceneScriptsAdapter::SpriteNotify(int scriptId, const char* item, bool over, bool buttonDown) {
    if (scriptId < 0 || !m_scripts.GetScript(static_cast<std::uint32_t>(scriptId)))
        return false;
    m_scripts.SpriteNotify(static_cast<std::uint32_t>(scriptId), item, over, buttonDown);
    return true;
}

int CSceneScriptsAdapter::GetNextId() {
    std::uint32_t next = m_scripts.GetNextId();
    // Clamping keeps the id non-negative: 2147483648 comes back as 2147483647 rather than as a
    // negative number that AddScript would refuse.
    return next > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(next);
}

bool CSceneScriptsAdapter::AddScript(CPage* owner, int id, const char* path) {
    return id >= 0 && m_scripts.AddScript(owner, static_cast<std::uint32_t>(id), path);
}

bool CSceneScriptsAdapter::Update(int id, int elapsedMs) {
    if (id < 0)
        return false;
    // Only id is checked here, so elapsedMs must not be negative; the cast would turn -1 into
    // 4294967295.
    return m_scripts.Update(static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(elapsedMs));
}

bool CSceneScriptsAdapter::ZoneClicNotify(int scriptId, const char* zone, bool over, bool click) {
    return scriptId >= 0 && m_scripts.ZoneClicNotify(static_cast<std::uint32_t>(scriptId), zone, over, click);
}

// Does not involve m_scripts. The leading :: selects the free function; without it the name would
// resolve to this method and recurse forever.
void CSceneScriptsAdapter::ExportCurrentViewToScript(const char* levelFile, const char* level,
                                                     const char* decor, const char* scene,
                                                     const CQuaternion& q, const CVector3& t, float fov) {
    ::ExportCurrentViewToScript(levelFile, level, decor, scene, q, t, fov);
}
