// The script manager: loading scripts, their table protocol, the notifications and their results,
// the error paths, and the script globals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "game/script/ScriptFunctions.h"
#include "game/script/ScriptManager.h"
#include "game/script/ScriptObjects.h"
#include "game/script/testing/ScriptFilesTestSupport.h"
#include "game/script/testing/ScriptTestSupport.h"
#include "lua32/LuaApi.h"

namespace {

// The literal is split after the escape because a hex escape takes every hex digit that follows
// it, and the next letter, 'e', is one. Joined, the two would read as a single escape too large
// for a char.
const char* const kErrorLine = " a rencontr\xE9"
                               "e une erreur !";

// A script file defining table `name` with an Initialize and the given body.
std::string Script(const std::string& name, const std::string& body) {
    return name + " = {}\nfunction " + name + ".Initialize() end\n" + body;
}

// The script functions below are plain function pointers that can carry no object, so they reach
// the manager under test through this global. The fixture sets it, and clears it once the manager
// has been emptied.
CScriptManager* g_manager = nullptr;
// What the scripts print, one entry per print call with the arguments joined by tabs. Tests read
// it through TakeEvents.
std::vector<std::string> g_events;

// RemoveScript(id): the script manager removes a script from inside a script call.
void RemoveScriptFunction() {
    // Script arguments count from 1. The outcome goes back as the number 1 or 0, which a script's
    // print shows as "removed", a tab, then "1".
    bool removed = g_manager->RemoveScript(static_cast<std::uint32_t>(ScriptArgInt(1)));
    lua_pushnumber(removed ? 1.0f : 0.0f);
}

// WhoIs(userdata): "script NAME" for a live script's this, "menu" for the menu, else "nothing".
void WhoIsFunction() {
    // The argument is tried as a script, then as a menu. A number, nil, a userdata that was never
    // a handle and the handle of a removed script all fail both tries and give "nothing".
    if (CScript* script = ScriptArgScript(1))
        lua_pushstring(("script " + script->GetName()).c_str());
    else if (ScriptArgObject(1, ScriptObjectKind::Menu))
        lua_pushstring("menu");
    else
        lua_pushstring("nothing");
}

// Each test adds its script files to m_install, calls Start, adds scripts to m_manager and then
// compares what the scripts printed (g_events) and what the engine logged (m_log). Files have to
// be added before Start, which installs them; tests that exercise Init itself do these steps by
// hand.
class ScriptManagerTest : public ::testing::Test {
protected:
    ScriptManagerTest() {
        g_manager = &m_manager;
        // The sink is set before any script can run, so prints from the main script are captured
        // too.
        SetScriptPrintSink(PrintedLines(g_events));
        g_events.clear();
    }
    ~ScriptManagerTest() override {
        // The scripts go first, while the print sink, the file loader and g_manager are still in
        // place, because DestroyAll runs each UnInitialize and that may print or call
        // RemoveScript.
        m_manager.DestroyAll();
        SetScriptPrintSink({});
        SetScriptFileLoader(nullptr);
        g_manager = nullptr;
    }

    // Installs the files and starts the manager with a main script that defines the test functions.
    void Start(const std::string& mainSource = "") {
        // An assertion that fails in this helper returns from Start only, and the calling test
        // goes on.
        m_install.AddLoose("Main.scp", mainSource);
        m_install.Install();
        ASSERT_TRUE(m_manager.Init("Data\\Main.scp"));
        // Init opens a fresh state, so these two functions can only be registered after it. The
        // main script has already run by then and cannot call them, but scripts added later can.
        lua_pushcfunction(RemoveScriptFunction);
        lua_setglobal("RemoveScript");
        lua_pushcfunction(WhoIsFunction);
        lua_setglobal("WhoIs");
    }

    // Swapping empties the shared list, so each call gives only what was printed since the
    // previous one. Calling it twice in a row gives an empty list the second time.
    std::vector<std::string> TakeEvents() {
        std::vector<std::string> events;
        events.swap(g_events);
        return events;
    }

    // Members are destroyed in reverse order: the manager goes first, then the installed files,
    // and the log capture outlives both.
    CScriptLogCapture m_log;
    CScriptFileInstall m_install;
    CScriptManager m_manager;
};

// NameFromPath and IsValidName are static, so this needs neither a manager nor an open state.
TEST(ScriptNameTest, NamesComeFromTheFileName) {
    struct Case {
        const char* path;
        const char* name;
        bool valid;
    };
    // For "Levels\\Room_2.scp" the part after the last backslash is "Room_2.scp"; dropping four
    // characters leaves "Room_2", upper-cased to "ROOM_2". The cut goes by length, not by looking
    // for a dot, so "abcd" loses all four characters and gives the empty name, which is not valid.
    const Case cases[] = {
        {"Data\\Interface\\Menu\\MainPage.scp", "MAINPAGE", true},
        {"abc.scp", "ABC", true},
        {"abc", "ABC", true}, // fewer than four characters stay whole
        {"x\\abcd", "", false},
        {"Levels\\Room_2.scp", "ROOM_2", true},
        {"1st.scp", "1ST", false},
        {"a.b.scp", "A.B", false}, // would index a table A
        {"my page.scp", "MY PAGE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CScript::NameFromPath(c.path), c.name);
        EXPECT_EQ(CScript::IsValidName(c.name), c.valid);
    }
}

TEST_F(ScriptManagerTest, InitRegistersEveryFunctionBeforeTheMainScriptRuns) {
    // The check is itself the main script: it counts the names that are not functions while Init
    // is still running, so a zero shows that registration came first.
    std::string check = "missing = 0\n";
    for (const ScriptFunction& f : kScriptFunctions)
        check += std::string("if type(") + f.name + ") ~= 'function' then missing = missing + 1 end\n";
    // Functions that reach no game object: the menu's and the bar's still give -1.
    check += "print(missing, CreateMenu(), Log('x'), EnableItemGame(), ShowItemGame(), StopDialog())\n";
    // The row expected below reads: no name missing, -1 from CreateMenu, nil from the three calls
    // that push no result, and -1 from StopDialog.
    Start(check);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"0\t-1\tnil\tnil\tnil\t-1"});

    std::vector<std::string> names;
    for (const ScriptFunction& f : kScriptFunctions)
        names.push_back(f.name);
    // These pin the position of some entries in the table as well as their names, so inserting or
    // reordering functions before them fails here.
    EXPECT_EQ(names.front(), "ExitGame");
    EXPECT_EQ(names[4], "Log");
    EXPECT_EQ(names[72], "EnableItemGame");
    EXPECT_EQ(names[74], "ShowItemGame");
    EXPECT_EQ(names.back(), "QuickSaveSav");
    // Sorting puts equal names side by side, so std::unique returns the end only when no name is
    // registered twice.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
    // Exactly three names share the handler DoNothing; each match adds 1 to the count.
    int shared = 0;
    for (const ScriptFunction& f : kScriptFunctions)
        shared += f.handler == DoNothing;
    EXPECT_EQ(shared, 3);
}

TEST_F(ScriptManagerTest, InitStartsAFreshStateAndReportsTheMainScript) {
    m_install.AddLoose("Main.scp", "leftover = 1\n");
    m_install.AddLoose("Broken.scp", "error('main')\n");
    m_install.AddLoose("A.scp", Script("A", "function A.UnInitialize() print('A gone') end\n"));
    m_install.Install();
    ASSERT_TRUE(m_manager.Init("Data\\Main.scp"));
    ASSERT_TRUE(m_manager.AddScript(nullptr, 0, "Data\\A.scp"));

    // A second Init removes the scripts (UnInitialize runs) and the old globals.
    EXPECT_TRUE(m_manager.Init(nullptr));
    // UnInitialize could only print if the old state was still open when the scripts were removed.
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"A gone"});
    EXPECT_EQ(m_manager.GetScriptCount(), 0u);
    // The main script's global is gone while ExitGame is present, so a null main script still
    // leaves a new state with the functions registered.
    EXPECT_TRUE(lua_isnil(lua_getglobal("leftover")));
    EXPECT_FALSE(lua_isnil(lua_getglobal("ExitGame")));

    // Both failures of a main script are covered: one that raises an error and one that does not
    // exist.
    EXPECT_FALSE(m_manager.Init("Data\\Broken.scp"));
    EXPECT_FALSE(m_manager.Init("Data\\Nowhere.scp"));
    m_manager.DestroyAll();
    EXPECT_FALSE(lua_isopen());
    m_manager.DestroyAll(); // nothing open: nothing to do
}

TEST_F(ScriptManagerTest, AddScriptRefusesAndLeavesTheIdFree) {
    m_install.AddLoose("Good.scp", Script("GOOD", ""));
    m_install.AddLoose("NoInit.scp", "NOINIT = {}\n");
    m_install.AddLoose("InitFails.scp", "INITFAILS = {}\nfunction INITFAILS.Initialize() error('no') end\n");
    m_install.AddLoose("Fails.scp", "error('at load')\n");
    // This file runs without error but leaves a number where the script's table should be, so
    // reaching Initialize through it fails.
    m_install.AddLoose("Number.scp", "NUMBER = 5\n");
    // The name from this path is A.B, and the file really defines a function at A.B.Initialize. If
    // the name were used as an expression, that function would run and print 'ran'; the name check
    // has to refuse it first.
    m_install.AddLoose("a.b.scp", "A = {B = {Initialize = function() print('ran') end}}\n");
    m_install.AddListedMissing("Missing.scp");

    EXPECT_FALSE(m_manager.AddScript(nullptr, 1, "Data\\Good.scp")); // no state yet
    Start();
    ASSERT_TRUE(m_manager.AddScript(nullptr, 1, "Data\\Good.scp"));
    // The refusal leaves the script that holds id 1 in place, which the next-id check in the loop
    // below relies on.
    EXPECT_FALSE(m_manager.AddScript(nullptr, 1, "Data\\Good.scp")); // id in use
    EXPECT_FALSE(m_manager.AddScript(nullptr, 2, nullptr));
    EXPECT_FALSE(m_manager.AddScript(nullptr, 2, ""));

    const char* const refused[] = {"Data\\NoInit.scp",  "Data\\InitFails.scp", "Data\\Fails.scp",
                                   "Data\\Number.scp",  "Data\\a.b.scp",       "Data\\Missing.scp",
                                   "Data\\Unlisted.scp"};
    for (const char* path : refused) {
        SCOPED_TRACE(path);
        // Id 5 is tried again for every path, so a refused script that stayed registered would
        // show up at once. The next id stays 2, one past the only script, id 1.
        EXPECT_FALSE(m_manager.AddScript(nullptr, 5, path));
        EXPECT_EQ(m_manager.GetScript(5), nullptr);
        EXPECT_EQ(m_manager.GetNextId(), 2u);
    }
    EXPECT_TRUE(TakeEvents().empty()); // A.B.Initialize never ran
    EXPECT_EQ(m_log.Matching("Le nom du script A.B").size(), 1u);
    // The table that is not a table cannot be reached: the exception path.
    EXPECT_EQ(
        m_log
            .Matching(std::string("Erreur ( CScript \\ Destroy ) : L'execution d'une fonction du script "
                                  "NUMBER") +
                      kErrorLine)
            .size(),
        1u); // Initialize's: a script that never initialised is not uninitialised
}

TEST_F(ScriptManagerTest, ARefusedScriptIsNotUninitialisedAndAMissingFileIsNamedOnce) {
    // UnInitialize prints here, so the empty event list below shows that it was not run after
    // Initialize failed.
    m_install.AddLoose("InitFails.scp", "INITFAILS = {}\n"
                                        "function INITFAILS.Initialize() error('no') end\n"
                                        "function INITFAILS.UnInitialize() print('uninitialised') end\n");
    m_install.AddListedMissing("Missing.scp");
    Start();

    EXPECT_FALSE(m_manager.AddScript(nullptr, 1, "Data\\InitFails.scp"));
    EXPECT_TRUE(TakeEvents().empty());

    // One file is listed by the install but has no contents, the other is not listed at all. Both
    // have to give the same single line.
    for (const char* path : {"Data\\Missing.scp", "Data\\Unlisted.scp"}) {
        SCOPED_TRACE(path);
        // Without this, the second pass would also find the line logged by the first and the
        // comparison with one line would fail.
        m_log.Clear();
        EXPECT_FALSE(m_manager.AddScript(nullptr, 1, path));
        std::string upper = path;
        // The message shows the whole path in upper case, folders included: "Data\\Missing.scp"
        // appears as "DATA\\MISSING.SCP".
        std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return std::toupper(c); });
        EXPECT_EQ(m_log.Matching("CScript"),
                  (std::vector<std::string>{"Erreur ( CScript \\ Create ) : Le script " + upper +
                                            " est introuvable !"}));
        // Nothing ran outside a protected call.
        EXPECT_TRUE(m_log.Matching("lua error").empty());
        EXPECT_TRUE(m_log.Matching("throw").empty());
    }
    EXPECT_EQ(m_manager.GetScriptCount(), 0u);
}

TEST_F(ScriptManagerTest, GetNextIdIsOnePastTheHighest) {
    m_install.AddLoose("S.scp", Script("S", ""));
    Start();
    EXPECT_EQ(m_manager.GetNextId(), 0u);
    // The ids 3 and 7 leave a gap that is never handed out: the next id is 8, then 4 once 7 has
    // been removed. The same file may be loaded under several ids.
    ASSERT_TRUE(m_manager.AddScript(nullptr, 3, "Data\\S.scp"));
    ASSERT_TRUE(m_manager.AddScript(nullptr, 7, "Data\\S.scp"));
    EXPECT_EQ(m_manager.GetNextId(), 8u);
    EXPECT_TRUE(m_manager.RemoveScript(7));
    EXPECT_FALSE(m_manager.RemoveScript(7));
    EXPECT_EQ(m_manager.GetNextId(), 4u);
}

TEST_F(ScriptManagerTest, ThisNamesTheLiveScriptOnly) {
    // ActionNotify returns nothing here, which counts as true. It also keeps a copy of `this` in a
    // global, so the test can look at the handle after the script has been removed.
    m_install.AddLoose("Page.scp", Script("PAGE", R"(
function PAGE.ActionNotify(source, event, data, n)
    print(WhoIs(PAGE.this), WhoIs(data), WhoIs(n), WhoIs(nil))
    kept = PAGE.this
end
function PAGE.UnInitialize() print(WhoIs(PAGE.this)) end
)"));
    Start();
    ASSERT_TRUE(m_manager.AddScript(nullptr, 0, "Data\\Page.scp"));
    CScript* script = m_manager.GetScript(0);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->GetName(), "PAGE");
    EXPECT_FALSE(script->HasZoneClicNotify());
    EXPECT_TRUE(script->HasActionNotify());

    // Only the address matters to the object registry, so a plain int can take the part of a menu.
    int menu = 0;
    EnterScriptObject(ScriptObjectKind::Menu, &menu);
    EXPECT_TRUE(m_manager.ActionNotify(0, "Button", "Clic", &menu, 1));
    // A live script is itself an entered object, so passing it as data gives the function a
    // userdata that names that same script.
    EXPECT_TRUE(m_manager.ActionNotify(0, "Button", "Clic", script, 1)); // the script as data
    int stranger = 0;
    EXPECT_TRUE(m_manager.ActionNotify(0, "Button", "Clic", &stranger, 1)); // not entered: nil
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"script PAGE\tmenu\tnothing\tnothing",
                                                      "script PAGE\tscript PAGE\tnothing\tnothing",
                                                      "script PAGE\tnothing\tnothing\tnothing"}));

    // Removed: UnInitialize still sees itself, then the kept userdata names nothing.
    EXPECT_TRUE(m_manager.RemoveScript(0));
    ASSERT_EQ(lua_dostring("print(WhoIs(kept))"), 0);
    // The first line comes from UnInitialize during RemoveScript: the script leaves the live
    // objects only after that function has run. The second comes from the kept handle afterwards.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"script PAGE", "nothing"}));

    // A menu that is gone names nothing either.
    ASSERT_TRUE(m_manager.AddScript(nullptr, 0, "Data\\Page.scp"));
    // The address passed next is the same as before. Once the object has left the registry, its
    // address alone no longer names it.
    LeaveScriptObject(&menu);
    EXPECT_TRUE(m_manager.ActionNotify(0, "Button", "Clic", &menu, 1));
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"script PAGE\tnothing\tnothing\tnothing"});
}

TEST_F(ScriptManagerTest, AStaleThisIsRefused) {
    m_install.AddLoose("Page.scp", "PAGE = {}\nfunction PAGE.Initialize() kept = PAGE.this end\n");
    Start();
    ASSERT_TRUE(m_manager.AddScript(nullptr, 0, "Data\\Page.scp"));
    lua_Object kept = lua_getglobal("kept");
    EXPECT_EQ(ScriptObjectFrom(kept, ScriptObjectKind::Script), m_manager.GetScript(0));
    EXPECT_EQ(ScriptObjectFrom(kept, ScriptObjectKind::Menu), nullptr); // wrong kind
    // Initialize overwrites `kept` when the file is loaded again, so the first script's handle is
    // saved under another global to be compared with the new one.
    lua_pushobject(kept);
    lua_setglobal("old");
    EXPECT_TRUE(m_manager.RemoveScript(0));

    // The same file loaded again is another script, even at the same address.
    ASSERT_TRUE(m_manager.AddScript(nullptr, 0, "Data\\Page.scp"));
    // The old handle gives "nothing" while the new one names the script, although both came from
    // the same file and the same id. Handles therefore tell apart two scripts that follow each
    // other in the same place.
    ASSERT_EQ(lua_dostring("print(WhoIs(old), WhoIs(kept), WhoIs(1), WhoIs('x'))"), 0);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"nothing\tscript PAGE\tnothing\tnothing"});
    int raw = 0;
    lua_pushuserdata(&raw); // an address, not a handle
    lua_setglobal("raw");
    ASSERT_EQ(lua_dostring("print(WhoIs(raw))"), 0);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"nothing"});
}

TEST_F(ScriptManagerTest, NotificationResults) {
    // Each script's functions return what the global `answer` holds, so one script covers a row.
    m_install.AddLoose("R.scp", Script("R", R"(
function R.ZoneClicNotify(zone, over, click) print('zone', zone, over, click) return answer end
function R.ActionNotify(source, event, data, n) print('action', source, event, data, n) return answer end
function R.Update(ms) print('update', ms) return answer end
function R.SoundNotify(sound, restarted, ended, category) print('sound', sound, restarted, ended, category) return 0 end
function R.SpriteAnimNotify(item, anim, a, b, c) print('anim', item, anim, a, b, c) end
function R.SpriteNotify(item, over, down) print('sprite', item, over, down) end
)"));
    Start();
    ASSERT_TRUE(m_manager.AddScript(nullptr, 4, "Data\\R.scp"));

    struct Case {
        const char* answer; // the source of the value returned
        bool zone;
        bool action;
        bool update;
    };
    // ZoneClicNotify and Update are true only for a value that reads as a non-zero number, so nil,
    // 'yes' and a table give false. ActionNotify is false only for the number 0 itself: the text
    // '0', nil and a table all let the action go ahead.
    const Case cases[] = {
        {"nil", false, true, false},   // nothing
        {"0", false, false, false},    // the number 0
        {"'0'", false, true, false},   // the text 0
        {"1", true, true, true},       // the number 1
        {"'1'", true, true, true},     // a text that reads as 1
        {"'yes'", false, true, false}, // a text that is no number
        {"{}", false, true, false},    // a table
        {"-2", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The case text is pasted in as source, quotes included, so "'0'" assigns a text and "0" a
        // number.
        ASSERT_EQ(lua_dostring(("answer = " + std::string(c.answer)).c_str()), 0);
        EXPECT_EQ(m_manager.ZoneClicNotify(4, "Door", true, false), c.zone);
        EXPECT_EQ(m_manager.ActionNotify(4, "Button", "Clic", nullptr, 4294967295u), c.action);
        EXPECT_EQ(m_manager.Update(4, 16), c.update);
    }
    // Eight cases of three calls print 24 lines; only the first is compared. Taking it empties the
    // list, as the next line confirms. Flags reach the script as 1 and 0.
    EXPECT_EQ(TakeEvents()[0], "zone\tDoor\t1\t0");
    EXPECT_EQ(TakeEvents().size(), 0u);

    ASSERT_EQ(lua_dostring("answer = 1"), 0);
    EXPECT_TRUE(m_manager.ActionNotify(4, "MessageBox", "IDOK", nullptr, 0));
    // 0x1FE is 510; its low byte, 0xFE, arrives in the script as 254. The function returns 0, but
    // a sound notification has no result to give it to.
    m_manager.SoundNotify(4, "rain", true, false, 0x1FE);
    m_manager.SpriteAnimNotify(4, "Face", "Talk", false, true, false);
    m_manager.SpriteNotify(4, "Face", true, true);
    EXPECT_EQ(TakeEvents(),
              (std::vector<std::string>{"action\tMessageBox\tIDOK\tnil\t0", "sound\train\t1\t0\t254",
                                        "anim\tFace\tTalk\t0\t1\t0", "sprite\tFace\t1\t1"}));
    // The number passes through a float, whose 24 significant bits cannot hold 4294967295, so it
    // is rounded up to 4294967296. Small values such as the 0 above arrive exact.
    EXPECT_TRUE(m_manager.ActionNotify(4, "Slider", "Scroll", nullptr, 4294967295u));
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"action\tSlider\tScroll\tnil\t4294967296"});

    // Unknown ids: false or nothing, no call.
    EXPECT_FALSE(m_manager.ZoneClicNotify(5, "Door", true, true));
    EXPECT_FALSE(m_manager.ActionNotify(5, "B", "Clic", nullptr, 0));
    EXPECT_FALSE(m_manager.Update(5, 0));
    m_manager.SoundNotify(5, "rain", false, true, 1);
    m_manager.SpriteAnimNotify(5, "Face", "Talk", true, true, true);
    m_manager.SpriteNotify(5, "Face", false, false);
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_TRUE(m_log.Matching("CScript").empty());
}

TEST_F(ScriptManagerTest, MissingAndWrongFieldsGiveTheDefaults) {
    m_install.AddLoose("Bare.scp", Script("BARE", ""));
    // These fields exist but cannot be called. SpriteNotify is left out on purpose, to contrast a
    // wrong field with a missing one.
    m_install.AddLoose("Odd.scp", Script("ODD", R"(
ODD.ZoneClicNotify = 5
ODD.ActionNotify = 'text'
ODD.Update = {}
ODD.SoundNotify = 1
)"));
    Start();
    ASSERT_TRUE(m_manager.AddScript(nullptr, 0, "Data\\Bare.scp"));
    ASSERT_TRUE(m_manager.AddScript(nullptr, 1, "Data\\Odd.scp"));
    CScript* odd = m_manager.GetScript(1);
    EXPECT_TRUE(odd->HasZoneClicNotify()); // presence, not type
    EXPECT_TRUE(odd->HasSoundNotify());
    EXPECT_FALSE(odd->HasSpriteNotify());

    // No such field: true (ZoneClicNotify, ActionNotify, Update).
    EXPECT_TRUE(m_manager.ZoneClicNotify(0, "Door", true, true));
    EXPECT_TRUE(m_manager.ActionNotify(0, "B", "Clic", nullptr, 0));
    EXPECT_TRUE(m_manager.Update(0, 0));
    // A field that is no function: the zone click goes ahead, the action is refused.
    EXPECT_TRUE(m_manager.ZoneClicNotify(1, "Door", true, true));
    EXPECT_FALSE(m_manager.ActionNotify(1, "B", "Clic", nullptr, 0));
    EXPECT_TRUE(m_manager.Update(1, 0));
    m_manager.SoundNotify(1, "rain", true, false, 1);
    // The field's type is checked before the call, so a wrong one gives its default without
    // raising an error or logging a line.
    EXPECT_TRUE(m_log.Lines().empty());
}

// An error raised inside the function gives the opposite results to a field of the wrong type: the
// zone click is refused, the action goes ahead and Update is false.
TEST_F(ScriptManagerTest, AnErrorInTheFunctionIsAScriptError) {
    m_install.AddLoose("E.scp", Script("E", R"(
function E.ZoneClicNotify() error('zone failed') end
function E.ActionNotify() error('action failed') end
function E.Update() error('update failed') end
function E.SoundNotify() error('sound failed') end
)"));
    Start();
    ASSERT_TRUE(m_manager.AddScript(nullptr, 0, "Data\\E.scp"));
    EXPECT_FALSE(m_manager.ZoneClicNotify(0, "Door", true, true));
    EXPECT_TRUE(m_manager.ActionNotify(0, "B", "Clic", nullptr, 0));
    EXPECT_FALSE(m_manager.Update(0, 0));
    m_manager.SoundNotify(0, "rain", true, false, 1);
    EXPECT_EQ(m_log.Matching("zone failed (file `DATA\\E.SCP' at line 4)").size(), 1u);
    EXPECT_EQ(m_log.Matching("action failed (file `DATA\\E.SCP' at line 5)").size(), 1u);
    EXPECT_EQ(m_log.Matching("update failed (file `DATA\\E.SCP' at line 6)").size(), 1u);
    EXPECT_EQ(m_log.Matching("sound failed (file `DATA\\E.SCP' at line 7)").size(), 1u);
    // Errors raised inside a script function are reported by the language alone. The CScript lines
    // belong to the case where the table cannot be reached.
    EXPECT_TRUE(m_log.Matching("CScript").empty());
}

TEST_F(ScriptManagerTest, ATableThatIsGoneTakesTheExceptionPath) {
    m_install.AddLoose("G.scp", Script("G", R"(
function G.ZoneClicNotify() end
function G.SoundNotify() end
function G.SpriteAnimNotify() end
function G.SpriteNotify() end
function G.ActionNotify() end
function G.UnInitialize() end
)"));
    Start();
    ASSERT_TRUE(m_manager.AddScript(nullptr, 0, "Data\\G.scp"));
    // The script object stays registered and still knows its name; only the table that name leads
    // to is gone.
    ASSERT_EQ(lua_dostring("G = nil"), 0);
    m_log.Clear();

    EXPECT_TRUE(m_manager.ZoneClicNotify(0, "Door", true, true));
    m_manager.SoundNotify(0, "rain", true, false, 1);
    m_manager.SpriteAnimNotify(0, "Face", "Talk", true, false, false);
    m_manager.SpriteNotify(0, "Face", true, false);
    EXPECT_FALSE(m_manager.ActionNotify(0, "B", "Clic", nullptr, 0));
    EXPECT_TRUE(m_manager.Update(0, 0));
    // Removal succeeds and frees the id even though UnInitialize could not be reached.
    EXPECT_TRUE(m_manager.RemoveScript(0));
    // The notifications' lines say "Erreur" twice; Update's, and UnInitialize's under Destroy, once.
    const std::string notify = " ) : Erreur l'execution d'une fonction du script G" + std::string(kErrorLine);
    const std::string run = " ) : L'execution d'une fonction du script G" + std::string(kErrorLine);
    // Each pair is an operation named in the log and the text that follows it. RemoveScript's
    // failure is logged under Destroy, so that name stands for UnInitialize here.
    const std::pair<const char*, const std::string*> lines[] = {{"ZoneClicNotify", &notify},
                                                                {"SoundNotify", &notify},
                                                                {"SpriteAnimNotify", &notify},
                                                                {"SpriteNotify", &notify},
                                                                {"ActionNotify", &notify},
                                                                {"Update", &run},
                                                                {"Destroy", &run}};
    for (const auto& [operation, text] : lines) {
        SCOPED_TRACE(operation);
        EXPECT_EQ(m_log.Matching(std::string("Erreur ( CScript \\ ") + operation + *text).size(), 1u);
    }
    // Each operation matched once above; the total being the same as the number of pairs rules out
    // extra lines.
    EXPECT_EQ(m_log.Matching("Erreur ( CScript").size(), std::size(lines));

    // The language's stack is balanced after every path: scripts still run.
    ASSERT_EQ(lua_dostring("print('alive')"), 0);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"alive"});
}

TEST_F(ScriptManagerTest, AScriptRemovingItselfInItsOwnCallRunsClean) {
    // A page replacing its own script: the old one is removed and a new one added under its id
    // while its ActionNotify runs, and the call goes on reading its own table afterwards.
    m_install.AddLoose("Self.scp", Script("SELF", R"(
function SELF.ActionNotify(source, event, data, n)
    print('removed', RemoveScript(0))
    print('after', SELF.this ~= nil)
    return 0
end
function SELF.Update(ms) print('removed', RemoveScript(0)) return 1 end
function SELF.UnInitialize() print('bye') end
)"));
    Start();
    ASSERT_TRUE(m_manager.AddScript(nullptr, 0, "Data\\Self.scp"));
    // False is the 0 that the function returned after removing its own script, so the result still
    // reaches the caller.
    EXPECT_FALSE(m_manager.ActionNotify(0, "Button", "Clic", nullptr, 0));
    // "bye" comes first because UnInitialize runs inside RemoveScript, before that call returns
    // and its result is printed. The script's global table is left in place, so SELF.this can
    // still be read afterwards.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"bye", "removed\t1", "after\t1"}));
    EXPECT_EQ(m_manager.GetScript(0), nullptr);
    EXPECT_EQ(m_manager.GetNextId(), 0u);

    ASSERT_TRUE(m_manager.AddScript(nullptr, 0, "Data\\Self.scp"));
    // Update takes the same path: the function returns 1 after the removal, and the route still
    // gives true.
    EXPECT_TRUE(m_manager.Update(0, 1));
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"bye", "removed\t1"}));
    EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(ScriptManagerTest, DestroyAllUninitialisesEveryScriptBeforeClosing) {
    m_install.AddLoose("A.scp", Script("A", "function A.UnInitialize() print('A', ExitGame ~= nil) end\n"));
    m_install.AddLoose("B.scp", Script("B", "function B.UnInitialize() print('B') end\n"));
    Start();
    // The script with the higher id is added first, so the order of the prints below shows that
    // removal follows the ids and not the order of adding.
    ASSERT_TRUE(m_manager.AddScript(nullptr, 2, "Data\\B.scp"));
    ASSERT_TRUE(m_manager.AddScript(nullptr, 1, "Data\\A.scp"));
    m_manager.DestroyAll();
    // The 1 after A is the result of comparing ExitGame with nil: the registered functions are
    // still there while UnInitialize runs.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"A\t1", "B"}));
    EXPECT_EQ(m_manager.GetScriptCount(), 0u);
    EXPECT_FALSE(lua_isopen());
    EXPECT_FALSE(m_manager.AddScript(nullptr, 1, "Data\\A.scp"));
}

TEST_F(ScriptManagerTest, ScriptGlobals) {
    Start("b2 = 2 b1 = 1 bm = -1 bt = '1' tbl = {} n = 2.5 s = 'words' num = 0.1\n");
    struct BoolCase {
        const char* name;
        bool value;
    };
    for (const BoolCase& c : {BoolCase{"b2", false}, BoolCase{"b1", true}, BoolCase{"bm", false},
                              BoolCase{"bt", true}, BoolCase{"tbl", false}, BoolCase{"none", false}}) {
        SCOPED_TRACE(c.name);
        // The output starts as the opposite of what is expected, so a call that returns true
        // without writing it fails the check.
        bool out = !c.value;
        EXPECT_TRUE(GetScriptGlobalBool(c.name, out));
        EXPECT_EQ(out, c.value);
    }
    float number = -1;
    EXPECT_TRUE(GetScriptGlobalNumber("n", number));
    EXPECT_EQ(number, 2.5f);
    // `number` still holds 2.5 here, so the 0 shows that a text that is no number overwrites the
    // output instead of leaving it alone.
    EXPECT_TRUE(GetScriptGlobalNumber("s", number));
    EXPECT_EQ(number, 0.0f);
    EXPECT_TRUE(GetScriptGlobalNumber("none", number));
    EXPECT_EQ(number, 0.0f);

    std::string text = "stale";
    EXPECT_TRUE(GetScriptGlobalString("s", text));
    EXPECT_EQ(text, "words");
    EXPECT_TRUE(GetScriptGlobalString("num", text));
    // The text shows the float nearest to 0.1 written with sixteen digits, not the digits in the
    // script's source.
    EXPECT_EQ(text, "0.1000000014901161");
    EXPECT_TRUE(GetScriptGlobalString("tbl", text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(GetScriptGlobalString("none", text));
    EXPECT_EQ(text, "");

    EXPECT_TRUE(SetScriptGlobalBool("flag", true));
    EXPECT_TRUE(SetScriptGlobalNumber("count", 3.25f));
    EXPECT_TRUE(SetScriptGlobalString("name", "Ana"));
    // `s` held 'words' until now; null clears it, and the print below shows nil.
    EXPECT_TRUE(SetScriptGlobalString("s", nullptr));
    ASSERT_EQ(lua_dostring("print(flag, count, name, s)"), 0);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"1\t3.25\tAna\tnil"});
    EXPECT_TRUE(SetScriptGlobalBool("flag", false));
    // False is stored as the number 0, not as nil, so the global still exists.
    EXPECT_EQ(lua_getnumber(lua_getglobal("flag")), 0.0f);

    // A getglobal tag method that fails: reported, the default, and the stack stays balanced.
    ASSERT_EQ(lua_dostring("settagmethod(tag(nil), 'getglobal', function(n) error('no ' .. n) end)"), 0);
    EXPECT_FALSE(GetScriptGlobalNumber("absent", number));
    EXPECT_EQ(number, 0.0f);
    EXPECT_EQ(m_log.Matching("no absent").size(), 1u);
}

TEST(ScriptArgumentTest, ConversionsOfTheHandlers) {
    CScriptStateScope state;
    // A lambda can become a plain function pointer only if it captures nothing, so the results go
    // to a static list. It outlives the test, hence the clear before use.
    static std::vector<std::string> seen;
    seen.clear();
    lua_pushcfunction([] {
        char line[160];
        const char* text = ScriptArgString(1);
        // The integer drops the fraction towards zero (2.9 gives 2, -2.9 gives -2) and the byte is
        // that integer's low eight bits (258 gives 2, -2 gives 254). The first flag needs exactly
        // 1, the second anything but 0. A missing argument or a table has no text, and the null
        // must be replaced before it reaches %s.
        std::snprintf(line, sizeof line, "%d %u %d %d %s", ScriptArgInt(1), ScriptArgByte(1),
                      ScriptArgFlagOne(1), ScriptArgFlagNonZero(1), text ? text : "(null)");
        seen.push_back(line);
        // A true status is pushed as 0 and a false one as -1, so Probe(0) gives -1 and Probe(1)
        // gives 0 in the final print.
        ScriptPushStatus(ScriptArgNumber(1) != 0.0f);
    });
    lua_setglobal("Probe");
    // Twelve calls stand alone and two more run as arguments of print, which makes the fourteen
    // rows below, in the same order.
    ASSERT_EQ(state.Run("Probe(2.9) Probe(-2.9) Probe(258) Probe(-1) Probe(1) Probe(2) Probe(0) Probe() "
                        "Probe('7.5') Probe('x') Probe({}) Probe(3000000000) print(Probe(0), Probe(1))"),
              0);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "2 2 0 1 2.900000095367432",
                        "-2 254 0 1 -2.900000095367432",
                        "258 2 0 1 258",
                        "-1 255 0 1 -1",
                        "1 1 1 1 1",
                        "2 2 0 1 2",
                        "0 0 0 0 0",
                        "0 0 0 0 (null)",
                        "7 7 0 1 7.5",
                        "0 0 0 0 x",
                        "0 0 0 0 (null)",
                        "-2147483648 0 0 1 3000000000",
                        "0 0 0 0 0",
                        "1 1 1 1 1",
                    }));
    EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"-1\t0"});
}

} // namespace
