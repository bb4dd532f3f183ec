// The script manager as the sound managers and the scene reach it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"
#include "game/script/ScriptAdapters.h"
#include "game/script/ScriptManager.h"
#include "game/script/testing/ScriptFilesTestSupport.h"
#include "game/script/testing/ScriptTestSupport.h"
#include "lua32/LuaApi.h"

namespace {

// Checks that calls made through the sound and scene adapters arrive in real scripts with the
// right arguments, and that the scripts' answers come back as the right booleans. The fixture
// loads a script under id 2 whose handlers print their arguments, and the print sink gathers those
// lines in m_printed for comparison. Each test installs a local adapter, calls through the global
// accessor as the lower layers do, and uninstalls it before it goes out of scope.
class ScriptAdaptersTest : public ::testing::Test {
protected:
    ScriptAdaptersTest() {
        SetScriptPrintSink(PrintedLines(m_printed));
        m_install.AddLoose("Main.scp", "");
        // The handlers that return the global `answer` let a test choose the script's reply with
        // lua_dostring just before a call.
        m_install.AddLoose("Room.scp", R"(ROOM = {}
function ROOM.Initialize() end
function ROOM.SoundNotify(sound, restarted, ended, category) print(sound, restarted, ended, category) end
function ROOM.ActionNotify(source, event, data, n) print(source, event, data, n) return answer end
function ROOM.UnInitialize() print('gone') end
function ROOM.ZoneClicNotify(zone, over, click) print(zone, over, click) return answer end
function ROOM.Update(ms) print(ms) return answer end
function ROOM.SpriteAnimNotify(item, anim, a, b, c) print(item, anim, a, b, c) end
function ROOM.SpriteNotify(item, over, down) print(item, over, down) end
)");
        m_install.AddLoose("Other.scp", "OTHER = {}\nfunction OTHER.Initialize() print('other') end\n");
        // The files must be installed before Init and AddScript, which load them by their Data
        // paths.
        m_install.Install();
        EXPECT_TRUE(m_manager.Init("Data\\Main.scp"));
        EXPECT_TRUE(m_manager.AddScript(nullptr, 2, "Data\\Room.scp"));
        // Drops anything printed while loading, so each test compares only the lines its own calls
        // cause.
        m_printed.clear();
    }
    ~ScriptAdaptersTest() override {
        // The scripts go while the print sink and the file loader are still in place; both are
        // reset only afterwards.
        m_manager.DestroyAll();
        SetScriptPrintSink({});
        SetScriptFileLoader(nullptr);
    }

    // Declared first and so destroyed last: the sink writes here until the destructor resets it.
    std::vector<std::string> m_printed;
    CScriptLogCapture m_log;
    CScriptFileInstall m_install;
    CScriptManager m_manager;
};

TEST_F(ScriptAdaptersTest, SoundNotificationsReachTheScript) {
    CSoundScriptAdapter adapter(m_manager);
    SetSoundScriptNotifier(&adapter);
    GetSoundScriptNotifier()->SoundNotify(2, "rain", false, true, 3);
    // The value 0x101 (257) reaches the script as 1, its low byte, while 3 arrives unchanged.
    GetSoundScriptNotifier()->SoundNotify(2, "loop", true, false, 0x101);
    // Neither -1 nor the unknown id 9 may print a line or fail.
    GetSoundScriptNotifier()->SoundNotify(-1, "rain", false, true, 3);
    GetSoundScriptNotifier()->SoundNotify(9, "rain", false, true, 3);
    SetSoundScriptNotifier(nullptr);
    EXPECT_EQ(m_printed, (std::vector<std::string>{"rain\t0\t1\t3", "loop\t1\t0\t1"}));
}

TEST_F(ScriptAdaptersTest, SceneCallsReachTheManager) {
    CSceneScriptsAdapter adapter(m_manager);
    SetSceneScripts(&adapter);
    // For ActionNotify an answer of 0 gives false and nil gives true, so a handler that returns
    // nothing counts as true. ZoneClicNotify and Update take nil as false.
    ASSERT_EQ(lua_dostring("answer = 0"), 0);
    EXPECT_FALSE(SceneScripts().ActionNotify(2, "Fader", "Black", 0, 0));
    ASSERT_EQ(lua_dostring("answer = nil"), 0);
    EXPECT_TRUE(SceneScripts().ActionNotify(2, "View", "SetCursor", 0, 12));
    EXPECT_TRUE(SceneScripts().ActionNotify(2, "View", "SetCursor", 1234, -1)); // an integer names no object
    EXPECT_FALSE(SceneScripts().ActionNotify(-1, "Fader", "Black", 0, 0));
    EXPECT_FALSE(SceneScripts().ActionNotify(3, "Fader", "Black", 0, 0));
    // The -1 goes out as the unsigned 4294967295, which a float rounds to 4294967296.
    EXPECT_EQ(m_printed, (std::vector<std::string>{"Fader\tBlack\tnil\t0", "View\tSetCursor\tnil\t12",
                                                   "View\tSetCursor\tnil\t4294967296"}));

    m_printed.clear();
    EXPECT_FALSE(SceneScripts().RemoveScript(-1));
    EXPECT_FALSE(SceneScripts().RemoveScript(3));
    EXPECT_TRUE(SceneScripts().RemoveScript(2));
    // The first removal ran UnInitialize; the second finds no script, so "gone" is printed once.
    EXPECT_FALSE(SceneScripts().RemoveScript(2));
    EXPECT_EQ(m_printed, std::vector<std::string>{"gone"});
    SetSceneScripts(nullptr);
}

TEST_F(ScriptAdaptersTest, SceneRunTimeCallsReachTheManager) {
    CSceneScriptsAdapter adapter(m_manager);
    SetSceneScripts(&adapter);
    EXPECT_EQ(SceneScripts().GetScriptManager(), &m_manager);
    EXPECT_EQ(SceneScripts().GetNextId(), 3);
    EXPECT_TRUE(SceneScripts().AddScript(nullptr, 3, "Data\\Other.scp"));
    // An id in use and a negative id are both refused before Initialize runs: "other" appears once
    // below, and the next id is 4.
    EXPECT_FALSE(SceneScripts().AddScript(nullptr, 3, "Data\\Other.scp"));
    EXPECT_FALSE(SceneScripts().AddScript(nullptr, -1, "Data\\Other.scp"));
    EXPECT_EQ(SceneScripts().GetNextId(), 4);

    ASSERT_EQ(lua_dostring("answer = 1"), 0);
    EXPECT_TRUE(SceneScripts().ZoneClicNotify(2, "door", true, true));
    EXPECT_TRUE(SceneScripts().Update(2, 40));
    ASSERT_EQ(lua_dostring("answer = nil"), 0);
    EXPECT_FALSE(SceneScripts().ZoneClicNotify(2, "door", true, false));
    EXPECT_FALSE(SceneScripts().Update(2, 40));
    EXPECT_TRUE(SceneScripts().SpriteAnimNotify(2, "jet", "open", true, false, false));
    EXPECT_TRUE(SceneScripts().SpriteNotify(2, "jet", true, false));
    // True reports that script 3 exists, not that a handler ran, so no line is printed for it.
    EXPECT_TRUE(SceneScripts().SpriteNotify(3, "jet", true, false)); // a script without the function
    for (int id : {-1, 9}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(SceneScripts().ZoneClicNotify(id, "door", true, true));
        EXPECT_FALSE(SceneScripts().Update(id, 40));
        EXPECT_FALSE(SceneScripts().SpriteAnimNotify(id, "jet", "open", true, true, true));
        EXPECT_FALSE(SceneScripts().SpriteNotify(id, "jet", true, true));
    }
    EXPECT_EQ(m_printed, (std::vector<std::string>{"other", "door\t1\t1", "40", "door\t1\t0", "40",
                                                   "jet\topen\t1\t0\t0", "jet\t1\t0"}));

    // The view is exported to script globals, read back below. The null scene prints as an empty
    // field, and the fractions are exact in binary, so they print without rounding.
    SceneScripts().ExportCurrentViewToScript("Data\\Castle.lvl", "Castle", "Hall", nullptr,
                                             CQuaternion(0.5f, -0.25f, 0.125f, 1.0f), CVector3(1, 2, 3),
                                             60.5f);
    m_printed.clear();
    ASSERT_EQ(lua_dostring("print(CurLevelFile, CurLevel, CurDecor, CurScene, CurViewQuaternion0, "
                           "CurViewQuaternion1, CurViewQuaternion2, CurViewQuaternion3, CurViewTranslation0, "
                           "CurViewTranslation1, CurViewTranslation2, CurViewFOV)"),
              0);
    EXPECT_EQ(m_printed, std::vector<std::string>{
                             "Data\\Castle.lvl\tCastle\tHall\t\t0.5\t-0.25\t0.125\t1\t1\t2\t3\t60.5"});
    SetSceneScripts(nullptr);
}

} // namespace
