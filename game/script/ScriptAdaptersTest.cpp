// The script manager as the sound managers and the scene reach it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/script/LuaApi.h"
#include "game/script/ScriptAdapters.h"
#include "game/script/ScriptManager.h"
#include "game/script/testing/ScriptFilesTestSupport.h"
#include "game/script/testing/ScriptTestSupport.h"

namespace {

class ScriptAdaptersTest : public ::testing::Test {
protected:
    ScriptAdaptersTest() {
        SetScriptPrintSink([this](const std::string& line) { m_printed.push_back(line); });
        m_install.AddLoose("Main.scp", "");
        m_install.AddLoose("Room.scp", R"(ROOM = {}
function ROOM.Initialize() end
function ROOM.SoundNotify(sound, restarted, ended, category) print(sound, restarted, ended, category) end
function ROOM.ActionNotify(source, event, data, n) print(source, event, data, n) return answer end
function ROOM.UnInitialize() print('gone') end
)");
        m_install.Install();
        EXPECT_TRUE(m_manager.Init("Data\\Main.scp"));
        EXPECT_TRUE(m_manager.AddScript(nullptr, 2, "Data\\Room.scp"));
        m_printed.clear();
    }
    ~ScriptAdaptersTest() override {
        m_manager.DestroyAll();
        SetScriptPrintSink({});
        SetScriptFileLoader(nullptr);
    }

    std::vector<std::string> m_printed;
    CScriptLogCapture m_log;
    CScriptFileInstall m_install;
    CScriptManager m_manager;
};

TEST_F(ScriptAdaptersTest, SoundNotificationsReachTheScript) {
    CSoundScriptAdapter adapter(m_manager);
    SetSoundScriptNotifier(&adapter);
    GetSoundScriptNotifier()->SoundNotify(2, "rain", false, true, 3);
    GetSoundScriptNotifier()->SoundNotify(2, "loop", true, false, 0x101);
    GetSoundScriptNotifier()->SoundNotify(-1, "rain", false, true, 3);
    GetSoundScriptNotifier()->SoundNotify(9, "rain", false, true, 3);
    SetSoundScriptNotifier(nullptr);
    EXPECT_EQ(m_printed, (std::vector<std::string>{"rain\t0\t1\t3\t", "loop\t1\t0\t1\t"}));
}

TEST_F(ScriptAdaptersTest, SceneCallsReachTheManager) {
    CSceneScriptsAdapter adapter(m_manager);
    SetSceneScripts(&adapter);
    ASSERT_EQ(lua_dostring("answer = 0"), 0);
    EXPECT_FALSE(SceneScripts().ActionNotify(2, "Fader", "Black", 0, 0));
    ASSERT_EQ(lua_dostring("answer = nil"), 0);
    EXPECT_TRUE(SceneScripts().ActionNotify(2, "View", "SetCursor", 0, 12));
    EXPECT_TRUE(SceneScripts().ActionNotify(2, "View", "SetCursor", 1234, -1)); // an integer names no object
    EXPECT_FALSE(SceneScripts().ActionNotify(-1, "Fader", "Black", 0, 0));
    EXPECT_FALSE(SceneScripts().ActionNotify(3, "Fader", "Black", 0, 0));
    EXPECT_EQ(m_printed, (std::vector<std::string>{"Fader\tBlack\tnil\t0\t", "View\tSetCursor\tnil\t12\t",
                                                   "View\tSetCursor\tnil\t4294967296\t"}));

    m_printed.clear();
    EXPECT_FALSE(SceneScripts().RemoveScript(-1));
    EXPECT_FALSE(SceneScripts().RemoveScript(3));
    EXPECT_TRUE(SceneScripts().RemoveScript(2));
    EXPECT_FALSE(SceneScripts().RemoveScript(2));
    EXPECT_EQ(m_printed, std::vector<std::string>{"gone\t"});
    SetSceneScripts(nullptr);
}

} // namespace
