// The engine side of the scripts: the one script-language state, the loaded scripts keyed by id,
// and the engine's access to script globals.
//
// A script file defines a global table named after the file (the name after the last backslash,
// upper-cased, without its extension). The engine sets the table's field `this` to the script's
// userdata, runs its Initialize (required), notifies it through the functions of the table that it
// has, and runs its UnInitialize when the script is removed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CPage;
struct CQuaternion;
struct CVector3;

class CScript {
public:
    CScript();
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // Runs the file and its Initialize. False when the path is empty, the script was created
    // already, the file does not run, or Initialize fails.
    bool Create(CPage* owner, const char* path);
    // UnInitialize, then forgets the name; nothing for a script that has none.
    void Destroy();
    bool Initialize();
    bool UnInitialize();

    // The notifications. Those with a result give their default when the table has no such field
    // (true), when the field is not a function (ZoneClicNotify true, ActionNotify false), when the
    // function raises an error (ZoneClicNotify false, ActionNotify true) and when the table cannot
    // be reached (ZoneClicNotify true, ActionNotify false; a log line).
    bool ZoneClicNotify(const char* zone, bool over, bool click);
    // `category` goes out as its low byte.
    void SoundNotify(const char* sound, bool restarted, bool ended, int category);
    void SpriteAnimNotify(const char* item, const char* animation, bool first, bool second, bool third);
    void SpriteNotify(const char* item, bool over, bool down);
    // `data` goes out as the userdata of the object it names (nil when null or not entered).
    bool ActionNotify(const char* source, const char* event, const void* data, std::uint32_t number);
    // True when the table has no such function; false when it raises an error.
    bool Update(std::uint32_t timeMs);

    const std::string& GetName() const { return m_name; }
    CPage* GetOwner() const { return m_owner; }
    bool HasZoneClicNotify() const { return m_hasZoneClicNotify; }
    bool HasSoundNotify() const { return m_hasSoundNotify; }
    bool HasSpriteAnimNotify() const { return m_hasSpriteAnimNotify; }
    bool HasSpriteNotify() const { return m_hasSpriteNotify; }
    bool HasActionNotify() const { return m_hasActionNotify; }

    // The name a path gives: the upper-cased file name after the last backslash, less its last four
    // characters (a file name shorter than four stays whole).
    static std::string NameFromPath(const std::string& path);
    // Whether a name can name the script's table in the language: letters, digits and '_', not
    // starting with a digit.
    static bool IsValidName(const std::string& name);

private:
    std::string m_name;
    bool m_hasZoneClicNotify = false;
    bool m_hasSoundNotify = false;
    bool m_hasSpriteAnimNotify = false;
    bool m_hasSpriteNotify = false;
    bool m_hasActionNotify = false;
    CPage* m_owner = nullptr;
};

// The seed of the scripts' string hash in headless runs (tests, replays), whose walks over string
// keys must come in the same order at every run. A game on a display draws a key for each state.
inline constexpr std::uint64_t kHeadlessScriptHashSeed = 0x5eed;

class CScriptManager {
public:
    CScriptManager();
    virtual ~CScriptManager();
    CScriptManager(const CScriptManager&) = delete;
    CScriptManager& operator=(const CScriptManager&) = delete;

    // Starts from nothing: removes every script, opens a fresh state, registers the script
    // functions and runs the main script (a plain script; null runs none). False when the main
    // script does not run, or the state's memory was refused as it opened ("not enough memory" in
    // the log).
    bool Init(const char* mainScript);
    // Removes every script (each runs its UnInitialize), then closes the state.
    void DestroyAll();
    // False when no state is open, the path is null, the id is in use, or the script cannot be
    // created.
    bool AddScript(CPage* owner, std::uint32_t id, const char* path);
    // Runs the script's UnInitialize and forgets it; false for an unknown id. A script removed while
    // one of its own functions runs is freed when that call returns.
    bool RemoveScript(std::uint32_t id);
    // 0 without scripts, else the highest id plus one.
    std::uint32_t GetNextId() const;

    // The routes to one script; an unknown id gives false or does nothing.
    bool Update(std::uint32_t id, std::uint32_t timeMs);
    bool ZoneClicNotify(std::uint32_t id, const char* zone, bool over, bool click);
    void SoundNotify(std::uint32_t id, const char* sound, bool restarted, bool ended, int category);
    void SpriteAnimNotify(std::uint32_t id, const char* item, const char* animation, bool first, bool second,
                          bool third);
    void SpriteNotify(std::uint32_t id, const char* item, bool over, bool down);
    bool ActionNotify(std::uint32_t id, const char* source, const char* event, const void* data,
                      std::uint32_t number);

    // The script of that id; null when none.
    CScript* GetScript(std::uint32_t id) const;
    std::size_t GetScriptCount() const { return m_scripts.size(); }

private:
    std::shared_ptr<CScript> Find(std::uint32_t id) const;

    // A route holds its script while it runs, so a script removed from inside its own call lives
    // until that call returns.
    std::map<std::uint32_t, std::shared_ptr<CScript>> m_scripts;
};

// The engine's access to script globals. Each works inside its own block and returns true; false
// (with the default value) only when the language raises an error reaching the global.
// A Boolean is true only when the global's number is exactly 1.
bool GetScriptGlobalBool(const char* name, bool& out);
// 0 when nil or not numeric.
bool GetScriptGlobalNumber(const char* name, float& out);
// The text; a number gives its text; anything else the empty text.
bool GetScriptGlobalString(const char* name, std::string& out);
// 1 or 0.
bool SetScriptGlobalBool(const char* name, bool value);
bool SetScriptGlobalNumber(const char* name, float value);
// Null sets nil.
bool SetScriptGlobalString(const char* name, const char* value);

// Saves the current view in the twelve view globals, in one block: "CurLevelFile", "CurLevel",
// "CurDecor", "CurScene" (texts), "CurViewQuaternion0" to "3" (x, y, z, w), "CurViewTranslation0" to
// "2" and "CurViewFOV".
void ExportCurrentViewToScript(const char* levelFile, const char* level, const char* decor, const char* scene,
                               const CQuaternion& q, const CVector3& t, float fov);
