/*
 * Runs the game's scripts: a script file is expected to define a global table named after the
 * file, and engine events become calls to functions of that table. The manager holds the scripts
 * by id and forwards an event to the one named; the script looks its function up by name and calls
 * it inside a block. All of them share one language state, which Init opens and DestroyAll closes
 * after the scripts are destroyed. Script code can call back into the manager, so scripts are held
 * by shared pointers and leave the map before they are destroyed. The free functions at the end
 * exchange plain globals with the same state.
 */
#include "game/script/ScriptManager.h"

#include <exception>
#include <new>

#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"
#include "engine/platform/DebugLog.h"
#include "game/script/ScriptFunctions.h"
#include "game/script/ScriptLoader.h"
#include "game/script/ScriptObjects.h"
#include "host/Process.h"
#include "lua32/LuaApi.h"

namespace {

// lua_dofile's status for a file that cannot be opened.
constexpr int kScriptFileNotOpened = 2;

// A block of the language's objects for one scope: every object made inside is freed at its end,
// also when an error leaves the scope.
class CScriptBlock {
public:
    CScriptBlock() { lua_beginblock(); }
    ~CScriptBlock() { lua_endblock(); }
    CScriptBlock(const CScriptBlock&) = delete;
    CScriptBlock& operator=(const CScriptBlock&) = delete;
};

// Indexing the global `name` would raise while a script's call runs (a script function adding or
// removing a script). The language's error would then leave through that function's frames, and
// through the destructor of a script that failed to load; it is raised as outside any call instead,
// so that the callers' handlers see it.
void CheckIndexable(const std::string& name, lua_Object global) {
    // If a script function adds DOOR.SCP and that file defined no DOOR, the global is nil and the
    // error is raised here. Userdata passes because its tag methods may answer the index.
    if (ScriptCallRunning() && !lua_istable(global) && !lua_isuserdata(global))
        ScriptUnrecoverable("attempt to index global `" + name + "'");
}

// The field of the global table `name`; tag methods apply. Raises (CScriptError) when the global
// cannot be indexed.
lua_Object TableField(const std::string& name, const char* field) {
    lua_Object global = lua_getglobal(name.c_str());
    CheckIndexable(name, global);
    // Table first, then key: lua_gettable takes both off the stack, so neither is left to become
    // an argument of the next lua_callfunction.
    lua_pushobject(global);
    lua_pushstring(field);
    return lua_gettable();
}

void LogCallError(const char* operation, const std::string& name) {
    // The literal is split after \xE9 because a hex escape takes in all hex digits that follow,
    // and the next letter, "e", is one.
    std::string line = std::string("Erreur ( CScript \\ ") + operation +
                       " ) : Erreur l'execution d'une fonction du script " + name +
                       " a rencontr\xE9"
                       "e une erreur !";
    DebugLogWrite(line.c_str());
}

void LogRunError(const char* operation, const std::string& name) {
    std::string line = std::string("Erreur ( CScript \\ ") + operation +
                       " ) : L'execution d'une fonction du script " + name +
                       " a rencontr\xE9"
                       "e une erreur !";
    DebugLogWrite(line.c_str());
}

// Scripts have to compare the value: in the language only nil is false, so a bare `if flag` would
// pass for 0 as well.
void PushFlag(bool on) {
    lua_pushnumber(on ? 1.0f : 0.0f);
}

// Changes a to z only, whatever the locale; accented bytes stay as they are.
char ToUpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Calls the script table's function `field`, when it has one, with the arguments `push` puts on the
// stack; its result is dropped and an error in it is logged under the field's name.
template <class Push>
void CallNotification(const std::string& name, const char* field, Push push) {
    try {
        CScriptBlock block;
        lua_Object function = TableField(name, field);
        if (!lua_isfunction(function))
            return;
        // Pushed after the lookup, so that the stack holds the arguments alone when the call
        // collects them. The status of the call is ignored, since a notification has no answer to
        // give.
        push();
        lua_callfunction(function);
    } catch (const std::exception&) {
        LogCallError(field, name);
    }
}

} // namespace

// --- CScript

CScript::CScript() = default;

CScript::~CScript() {
    // Runs UnInitialize if the script still has its name; after an earlier Destroy or a refused
    // Create the name is empty and this does nothing.
    Destroy();
    LeaveScriptObject(this);
}

// "DATA\SCRIPTS\DOOR.SCP" gives "DOOR". Only the backslash separates folders, and the last four
// characters go whatever they are, so an extension of another length would leave a different name.
std::string CScript::NameFromPath(const std::string& path) {
    std::size_t slash = path.rfind('\\');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    for (char& c : file)
        c = ToUpperAscii(c);
    if (file.size() >= 4)
        file.resize(file.size() - 4);
    return file;
}

// The name has to read as an identifier, since script source refers to the table by it: "DOOR_2"
// passes, "2DOOR" and "MY-DOOR" do not. Create passes it in capitals, so a file called "end"
// becomes END and does not meet the keyword.
bool CScript::IsValidName(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (char c : name) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '_')
            return false;
    }
    return true;
}

// Runs the file, then the table's Initialize, then notes which notification functions exist. The
// file's own code has run before the name is checked, so a refused script may leave globals
// behind.
bool CScript::Create(CPage* owner, const char* path) {
    if (!path)
        return false;
    std::string upper = path;
    for (char& c : upper)
        c = ToUpperAscii(c);
    if (upper.empty())
        return false;
    m_owner = owner;
    // An object holds one script at a time; Destroy empties the name and so allows another Create.
    if (!m_name.empty())
        return false;
    m_name = NameFromPath(upper);
    // A script that never initialised has nothing to uninitialise: the name goes, so Destroy passes.
    auto refuse = [this] {
        LeaveScriptObject(this);
        m_name.clear();
        return false;
    };

    try {
        const int status = lua_dofile(upper.c_str());
        if (status == kScriptFileNotOpened)
            DebugLogWrite(
                ("Erreur ( CScript \\ Create ) : Le script " + upper + " est introuvable !").c_str());
        if (status != 0)
            return refuse();
    } catch (const std::exception&) {
        DebugLogWrite(("Erreur ( CScript \\ Create ) : L'execution du script " + upper +
                       " a rencontr\xE9"
                       "e une erreur !")
                          .c_str());
        return refuse();
    }
    if (!Initialize())
        return refuse();

    try {
        CScriptBlock block;
        auto present = [this](const char* field) {
            lua_pushobject(lua_getglobal(m_name.c_str()));
            lua_pushstring(field);
            return !lua_isnil(lua_rawgettable());
        };
        // Read after Initialize, so fields it adds count too. The access is raw, without tag
        // methods, and any value but nil counts; the notifications check for a function
        // themselves. A field first added later is not noticed.
        m_hasZoneClicNotify = present("ZoneClicNotify");
        m_hasSoundNotify = present("SoundNotify");
        m_hasSpriteAnimNotify = present("SpriteAnimNotify");
        m_hasSpriteNotify = present("SpriteNotify");
        m_hasActionNotify = present("ActionNotify");
    } catch (const std::exception&) {
        DebugLogWrite(("Erreur ( CScript \\ Create ) : L'execution du script " + upper +
                       " a rencontr\xE9"
                       "e une erreur !")
                          .c_str());
        // Unlike the refusals above, this keeps the name: Initialize has succeeded, so the
        // destructor must still reach UnInitialize.
        return false;
    }
    return true;
}

void CScript::Destroy() {
    if (m_name.empty())
        return;
    // UnInitialize comes first because it needs the name, and so that the script is still entered
    // while its last code runs. Clearing the name makes a second Destroy do nothing.
    UnInitialize();
    LeaveScriptObject(this);
    m_name.clear();
}

bool CScript::Initialize() {
    // The table is reached by its name; a name the language cannot read as one names no table.
    if (!IsValidName(m_name)) {
        DebugLogWrite(
            ("Erreur ( CScript \\ Initialize ) : Le nom du script " + m_name + " n'est pas un nom de table !")
                .c_str());
        return false;
    }
    // Entered before `this` is stored and before Initialize runs, as script functions accept a
    // script argument only while its object is entered.
    EnterScriptObject(ScriptObjectKind::Script, this);
    try {
        CScriptBlock block;
        lua_Object table = lua_getglobal(m_name.c_str());
        CheckIndexable(m_name, table);
        lua_pushobject(table);
        lua_pushstring("this");
        PushScriptObject(this);
        lua_settable();
        // There is no test for a missing function, unlike in UnInitialize: whatever the field
        // holds goes to the call, and only status 0 accepts the script.
        return lua_callfunction(TableField(m_name, "Initialize")) == 0;
    } catch (const std::exception&) {
        LogRunError("Destroy", m_name);
        return false;
    }
}

bool CScript::UnInitialize() {
    // The script may outlive the state, for instance when its last holder lets go after lua_close;
    // there is then nothing to call.
    if (!lua_isopen() || !IsValidName(m_name))
        return false;
    try {
        CScriptBlock block;
        lua_Object function = TableField(m_name, "UnInitialize");
        // Scripts need not have one.
        if (lua_isnil(function))
            return false;
        return lua_callfunction(function) == 0;
    } catch (const std::exception&) {
        LogRunError("Destroy", m_name);
        return false;
    }
}

// Without a function the answer is true. Otherwise the script's first result decides: 0, nil or no
// result gives false. A call that fails by its status gives false, while a thrown error is logged
// and gives true.
bool CScript::ZoneClicNotify(const char* zone, bool over, bool click) {
    if (!m_hasZoneClicNotify)
        return true;
    try {
        CScriptBlock block;
        lua_Object function = TableField(m_name, "ZoneClicNotify");
        if (!lua_isfunction(function))
            return true;
        lua_pushstring(zone);
        PushFlag(over);
        PushFlag(click);
        if (lua_callfunction(function) != 0)
            return false;
        // Read before the block ends, since the result is freed with it.
        return lua_getnumber(lua_getresult(1)) != 0.0f;
    } catch (const std::exception&) {
        LogCallError("ZoneClicNotify", m_name);
        return true;
    }
}

void CScript::SoundNotify(const char* sound, bool restarted, bool ended, int category) {
    if (!m_hasSoundNotify)
        return;
    CallNotification(m_name, "SoundNotify", [&] {
        lua_pushstring(sound);
        PushFlag(restarted);
        PushFlag(ended);
        // Only the low byte reaches the script: 259 arrives as 3, and -1 as 255.
        lua_pushnumber(static_cast<float>(category & 0xFF));
    });
}

void CScript::SpriteAnimNotify(const char* item, const char* animation, bool first, bool second, bool third) {
    if (!m_hasSpriteAnimNotify)
        return;
    CallNotification(m_name, "SpriteAnimNotify", [&] {
        lua_pushstring(item);
        lua_pushstring(animation);
        PushFlag(first);
        PushFlag(second);
        PushFlag(third);
    });
}

void CScript::SpriteNotify(const char* item, bool over, bool down) {
    if (!m_hasSpriteNotify)
        return;
    CallNotification(m_name, "SpriteNotify", [&] {
        lua_pushstring(item);
        PushFlag(over);
        PushFlag(down);
    });
}

// The answers differ from ZoneClicNotify: only the number 0 returned by the script gives false, so
// a script that returns nothing gives true. A failed status also gives true, while a thrown error,
// or a field that is no longer a function, gives false.
bool CScript::ActionNotify(const char* source, const char* event, const void* data, std::uint32_t number) {
    if (!m_hasActionNotify)
        return true;
    try {
        CScriptBlock block;
        lua_Object function = TableField(m_name, "ActionNotify");
        if (!lua_isfunction(function))
            return false;
        lua_pushstring(source);
        lua_pushstring(event);
        PushScriptObject(data);
        // A float holds whole numbers exactly up to 16777216; beyond that, neighbours merge, and
        // 16777217 arrives as 16777216.
        lua_pushnumber(static_cast<float>(number));
        if (lua_callfunction(function) != 0)
            return true;
        lua_Object result = lua_getresult(1);
        constexpr int kNumberTag = -1;
        // The tag is tested first because lua_getnumber also gives 0 for nil and for the text "0",
        // which must count as true here.
        return !(result != LUA_NOOBJECT && lua_tag(result) == kNumberTag && lua_getnumber(result) == 0.0f);
    } catch (const std::exception&) {
        LogCallError("ActionNotify", m_name);
        return false;
    }
}

// The function is looked up afresh at each call, with no flag from Create, so a script may add or
// replace its Update while running. No function gives true; a function that returns nothing gives
// false.
bool CScript::Update(std::uint32_t timeMs) {
    try {
        CScriptBlock block;
        lua_Object function = TableField(m_name, "Update");
        if (!lua_isfunction(function))
            return true;
        // Past 16777216 ms, about 4.7 hours, the float can no longer tell each millisecond apart.
        lua_pushnumber(static_cast<float>(timeMs));
        if (lua_callfunction(function) != 0)
            return false;
        return lua_getnumber(lua_getresult(1)) != 0.0f;
    } catch (const std::exception&) {
        LogRunError("Update", m_name);
        return true;
    }
}

// --- CScriptManager

CScriptManager::CScriptManager() = default;

CScriptManager::~CScriptManager() = default;

bool CScriptManager::Init(const char* mainScript) {
    // The old scripts are uninitialised in their own state before a new one opens. The log sink is
    // set before lua_open so that a refusal there is already logged.
    DestroyAll();
    SetScriptLogSink([](const std::string& line) { DebugLogWrite(line.c_str()); });
    if (HostGetBackend() == HostBackend::Headless)
        SetScriptHashSeed(kHeadlessScriptHashSeed);
    else
        SetScriptHashSeed(std::nullopt);
    // A state refused its memory: the log has "not enough memory", and the game stops there.
    if (!lua_open())
        return false;
    // The loader and the functions must be in place before the main script runs, as it may use
    // both. If that script fails, the result is false but the state stays open until DestroyAll.
    SetScriptFileLoader(lua_dofile);
    try {
        RegisterScriptFunctions();
    } catch (const CScriptError&) {
        return false; // a block refused outside every call: the log has the language's words
    }
    if (!mainScript)
        return true;
    return lua_dofile(mainScript) == 0;
}

void CScriptManager::DestroyAll() {
    // One at a time: an UnInitialize may add or remove scripts.
    while (!m_scripts.empty()) {
        // Taken out of the map before Destroy, so no iterator is held while script code changes
        // the map. The loop starts again from the lowest id and also catches scripts added
        // meanwhile; the state closes only after the last UnInitialize.
        std::shared_ptr<CScript> script = std::move(m_scripts.begin()->second);
        m_scripts.erase(m_scripts.begin());
        script->Destroy();
    }
    if (lua_isopen())
        lua_close();
}

// The script enters the map only after Create, so its own Initialize cannot find it by id. With 4
// as the highest id, a script being added as 5 that asks for the next id gets 5 again; if it adds
// another script there, the outer one is destroyed and refused.
bool CScriptManager::AddScript(CPage* owner, std::uint32_t id, const char* path) {
    if (!lua_isopen() || !path || m_scripts.count(id) != 0)
        return false;
    try {
        auto script = std::make_shared<CScript>();
        if (!script->Create(owner, path))
            return false;
        // Its Initialize may have taken the id meanwhile.
        if (!m_scripts.emplace(id, script).second) {
            script->Destroy();
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CScriptManager::RemoveScript(std::uint32_t id) {
    auto found = m_scripts.find(id);
    if (found == m_scripts.end())
        return false;
    // Erased first, so an UnInitialize that removes its own id finds nothing and gets false; the
    // local pointer keeps the object alive until Destroy returns.
    std::shared_ptr<CScript> script = std::move(found->second);
    m_scripts.erase(found);
    script->Destroy();
    return true;
}

// One past the highest id in use: {0, 3} gives 4, so gaps are not filled, but the highest id is
// given again once its script is removed.
std::uint32_t CScriptManager::GetNextId() const {
    return m_scripts.empty() ? 0 : m_scripts.rbegin()->first + 1;
}

// The callers below keep the returned pointer for the whole call, so a script that removes itself
// in its own handler is not deleted while its method still runs.
std::shared_ptr<CScript> CScriptManager::Find(std::uint32_t id) const {
    auto found = m_scripts.find(id);
    return found == m_scripts.end() ? nullptr : found->second;
}

// The raw pointer shares no ownership: it lasts only as long as the map or another holder keeps
// the script.
CScript* CScriptManager::GetScript(std::uint32_t id) const {
    return Find(id).get();
}

bool CScriptManager::Update(std::uint32_t id, std::uint32_t timeMs) {
    std::shared_ptr<CScript> script = Find(id);
    return script && script->Update(timeMs);
}

// An unknown id gives false, whereas a known script without the function gives true.
bool CScriptManager::ZoneClicNotify(std::uint32_t id, const char* zone, bool over, bool click) {
    std::shared_ptr<CScript> script = Find(id);
    return script && script->ZoneClicNotify(zone, over, click);
}

void CScriptManager::SoundNotify(std::uint32_t id, const char* sound, bool restarted, bool ended,
                                 int category) {
    if (std::shared_ptr<CScript> script = Find(id))
        script->SoundNotify(sound, restarted, ended, category);
}

void CScriptManager::SpriteAnimNotify(std::uint32_t id, const char* item, const char* animation, bool first,
                                      bool second, bool third) {
    if (std::shared_ptr<CScript> script = Find(id))
        script->SpriteAnimNotify(item, animation, first, second, third);
}

void CScriptManager::SpriteNotify(std::uint32_t id, const char* item, bool over, bool down) {
    if (std::shared_ptr<CScript> script = Find(id))
        script->SpriteNotify(item, over, down);
}

bool CScriptManager::ActionNotify(std::uint32_t id, const char* source, const char* event, const void* data,
                                  std::uint32_t number) {
    std::shared_ptr<CScript> script = Find(id);
    return script && script->ActionNotify(source, event, data, number);
}

// --- Script globals

namespace {

// Runs `work` inside a block; false when the language raised an error.
template <typename Work>
bool InBlock(Work work) {
    // Only the language's errors become false; other exceptions, such as a refused allocation
    // while copying text, go on to the caller after the block is closed.
    try {
        CScriptBlock block;
        work();
        return true;
    } catch (const CScriptError&) {
        return false;
    }
}

} // namespace

// The return value tells whether the read worked, not what was read: a missing global gives true
// with `out` false. Only exactly 1 sets `out`, so 2 reads as false.
bool GetScriptGlobalBool(const char* name, bool& out) {
    out = false;
    return name && InBlock([&] { out = lua_getnumber(lua_getglobal(name)) == 1.0f; });
}

bool GetScriptGlobalNumber(const char* name, float& out) {
    out = 0.0f;
    return name && InBlock([&] { out = lua_getnumber(lua_getglobal(name)); });
}

bool GetScriptGlobalString(const char* name, std::string& out) {
    out.clear();
    return name && InBlock([&] {
               lua_Object value = lua_getglobal(name);
               const char* text = lua_getstring(value);
               // Copied inside the block, with the language's own length, so zero bytes within the
               // text are kept. A value with no text leaves `out` empty and still counts as read.
               if (text)
                   out.assign(text, static_cast<std::size_t>(lua_strlen(value)));
           });
}

bool SetScriptGlobalBool(const char* name, bool value) {
    return name && InBlock([&] {
               lua_pushnumber(value ? 1.0f : 0.0f);
               lua_setglobal(name);
           });
}

bool SetScriptGlobalNumber(const char* name, float value) {
    return name && InBlock([&] {
               lua_pushnumber(value);
               lua_setglobal(name);
           });
}

bool SetScriptGlobalString(const char* name, const char* value) {
    return name && InBlock([&] {
               // A null value pushes nil, which removes the global.
               lua_pushstring(value);
               lua_setglobal(name);
           });
}

void ExportCurrentViewToScript(const char* levelFile, const char* level, const char* decor, const char* scene,
                               const CQuaternion& q, const CVector3& t, float fov) {
    // The result is dropped: after an error the globals already set keep their new values and the
    // rest their old ones.
    InBlock([&] {
        auto text = [](const char* name, const char* value) {
            // A null pointer is replaced so that the global holds a text and not nil.
            lua_pushstring(value ? value : "");
            lua_setglobal(name);
        };
        auto number = [](const char* name, float value) {
            lua_pushnumber(value);
            lua_setglobal(name);
        };
        text("CurLevelFile", levelFile);
        text("CurLevel", level);
        text("CurDecor", decor);
        text("CurScene", scene);
        // The order is x, y, z, w, with the scalar part last; scripts that read these globals
        // depend on it.
        number("CurViewQuaternion0", q.x);
        number("CurViewQuaternion1", q.y);
        number("CurViewQuaternion2", q.z);
        number("CurViewQuaternion3", q.w);
        number("CurViewTranslation0", t.x);
        number("CurViewTranslation1", t.y);
        number("CurViewTranslation2", t.z);
        number("CurViewFOV", fov);
    });
}
