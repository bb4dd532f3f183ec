/*
 * Tests how the game object keeps named settings in its ini file and hands category volumes to the
 * sound managers. Each test gets a fresh environment, install and game, then compares the game's
 * answers with the raw ini text or the managers' volumes. Those volumes are static state shared by
 * the managers, so they are reset between tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/display/testing/DisplayTestSupport.h"
#include "game/core/Game.h"
#include "game/core/testing/GameTestSupport.h"
#include "game/script/testing/ScriptTestSupport.h"
#include "media/sound/SoundManager.h"

namespace {

class GameSettingsTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed; without the reset a volume set here would carry over
    // into later tests.
    ~GameSettingsTest() override { CSoundManager::ResetSharedState(); }

    std::string Ini() const { return CTempDir::Read(environment.IniPath()); }

    CDisplayTestScope display;
    CGameEnvironmentScope environment;
    CGameInstall install{environment};
    CScriptLogCapture log;
    // Declared last, so it is built after the environment and install and destroyed before them.
    CScopedTestGame game;
};

TEST_F(GameSettingsTest, MemoVariablesKeepTheirValuesUpTo259Characters) {
    std::string value;
    EXPECT_FALSE(game->GetMemoVar("Volume", value));
    EXPECT_TRUE(game->SetMemoVar("Volume", "75"));
    EXPECT_TRUE(game->GetMemoVar("Volume", value));
    EXPECT_EQ(value, "75");
    // The install section is untouched.
    EXPECT_NE(Ini().find("PATH=" + install.Root()), std::string::npos);

    environment.WriteIni("[OPTION]\r\nLong=" + std::string(300, 'a') + "\r\n");
    EXPECT_TRUE(game->GetMemoVar("Long", value));
    EXPECT_EQ(value, std::string(259, 'a'));

    EXPECT_TRUE(game->SetMemoVar("Long", std::string(300, 'b').c_str()));
    // Writing cuts as well: the line ends right after the 259th character.
    EXPECT_NE(Ini().find("Long=" + std::string(259, 'b') + "\r\n"), std::string::npos);
    EXPECT_EQ(Ini().find(std::string(260, 'b')), std::string::npos);

    EXPECT_TRUE(game->SetMemoVar("Empty", ""));
    // An empty stored value reads as a missing one, and the 259 characters left in the variable
    // are cleared.
    EXPECT_FALSE(game->GetMemoVar("Empty", value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(game->GetMemoVar(nullptr, value));
    EXPECT_EQ(value, "");
}

TEST_F(GameSettingsTest, KeysThatWouldChangeTheFileAreRefused) {
    EXPECT_TRUE(game->SetMemoVar("Ok", "1"));
    std::string before = Ini();
    for (const char* key : {"", "a=b", "a]b", "[INSTALL", ";comment", "a\nb", "a\rb"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(game->SetMemoVar(key, "1"));
        EXPECT_EQ(Ini(), before);
    }
    EXPECT_FALSE(game->SetMemoVar(nullptr, "1"));
    // Seven keys from the loop plus the null one, each logged once.
    EXPECT_EQ(log.Matching("SetMemoVar").size(), 8u);
    // A value cannot add lines either.
    EXPECT_FALSE(game->SetMemoVar("Ok", "1\r\n[INSTALL]\r\nPATH=/"));
    // The refused value is dropped whole, not cut at its line break, so Ok still holds 1.
    EXPECT_EQ(Ini(), before);
    // Characters that are harmless inside a key or a value stay.
    EXPECT_TRUE(game->SetMemoVar("Key[1x", "a=b;c"));
    std::string value;
    EXPECT_TRUE(game->GetMemoVar("Key[1x", value));
    EXPECT_EQ(value, "a=b;c");
}

TEST_F(GameSettingsTest, SoundManagersAndCategoryVolumes) {
    CSoundManager::ResetSharedState();
    CSoundManager menu, decor;
    // With no manager registered the factor does not change.
    game->SetVolumeAmbient(50.0f);
    EXPECT_EQ(CSoundManager::GetAmbientVolume(), 100.0f);

    EXPECT_TRUE(game->RegisterSoundManager(&menu));
    EXPECT_TRUE(game->RegisterSoundManager(&decor));
    // Registering decor twice succeeds but keeps one entry, hence two managers and not three.
    EXPECT_TRUE(game->RegisterSoundManager(&decor));
    EXPECT_EQ(game->soundManagers.size(), 2u);
    game->SetVolumeAmbient(50.0f);
    game->SetVolumeSfx(25.0f);
    game->SetVolumeVoice(0.0f);
    EXPECT_EQ(CSoundManager::GetAmbientVolume(), 50.0f);
    EXPECT_EQ(CSoundManager::GetSfxVolume(), 25.0f);
    EXPECT_EQ(CSoundManager::GetVoiceVolume(), 0.0f);

    EXPECT_TRUE(game->UnregisterSoundManager(&menu));
    EXPECT_FALSE(game->UnregisterSoundManager(&menu));
    EXPECT_TRUE(game->UnregisterSoundManager(&decor));
    EXPECT_TRUE(game->soundManagers.empty());
}

} // namespace
