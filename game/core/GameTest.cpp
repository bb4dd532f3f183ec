/*
 * Tests the game object from start-up to disc changes, and the services that scenes use to reach
 * it. The fixture supplies a temporary environment and install, fake interface objects and a log
 * capture; each test then makes its own game, so that settings, ini text and drives can be
 * prepared first. Disc tests call CGame::OnDiscChange and follow the request through the answered
 * message boxes to currentDisc and the file manager. The argument is one less than the disc it
 * asks for: 1 leads to disc 2.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/display/testing/DisplayTestSupport.h"
#include "game/core/Game.h"
#include "game/core/testing/GameTestSupport.h"
#include "game/script/testing/ScriptTestSupport.h"
#include "host/FilePath.h"
#include "host/MessageBox.h"
#include "media/files/GameServices.h"
#include "scene/base/SceneServices.h"

namespace {

class GameTest : public ::testing::Test {
protected:
    // The responder installed by AnswerBoxes captures this fixture, so it must be gone before
    // boxTexts is destroyed.
    ~GameTest() override { HostSetMessageBoxResponder({}); }

    // Answers the boxes in turn (the last answer repeats), running `onBox` first.
    void AnswerBoxes(std::vector<int> answers, std::function<void()> onBox = {}) {
        HostSetMessageBoxResponder(
            [this, answers, onBox](HWND, const std::string& text, const std::string&, UINT) {
                boxTexts.push_back(text);
                if (onBox)
                    onBox();
                // The current box is already counted. With two answers the third box gives min(3,
                // 2) - 1 = 1, the last one again; the list must hold at least one answer, as 0 - 1
                // would wrap.
                return answers[std::min(boxTexts.size(), answers.size()) - 1];
            });
    }

    CDisplayTestScope display;
    CGameEnvironmentScope environment;
    CGameInstall install{environment};
    CScriptLogCapture log;
    CFakeUiScope ui;
    std::vector<std::string> boxTexts;
};

TEST_F(GameTest, IniWithoutInstallSectionGivesAnEmptyRootAndLanguage) {
    environment.WriteIni("[OPTION]\r\nBLUR=1\r\n");
    CScopedTestGame game;
    EXPECT_EQ(game->rootPath, "");
    EXPECT_EQ(game->language, "");
    EXPECT_EQ(game->iniPath, environment.WindowsDirectory() + "\\Q4_Game.ini");
    EXPECT_EQ(log.Matching("Root :"), std::vector<std::string>{"Root : "});
    // No drive at all: the disc stays unknown.
    EXPECT_EQ(game->currentDisc, -1);
}

TEST_F(GameTest, ScanFindsDiscZeroOnTheSecondCdromDrive) {
    CTempDir first, second;
    // An empty file is enough: the marker's name tells the disc, and only the E: folder has one.
    second.Write("dvd0", "");
    std::string table = "D=" + first.Path() + ",E=" + second.Path();
    ::setenv("BELVARENNE_DRIVES", table.c_str(), 1);
    HostSetDrives(table);
    CScopedTestGame game;
    EXPECT_EQ(log.Matching("CD :"), std::vector<std::string>{"CD : E:\\"});
    EXPECT_EQ(game->currentDisc, 0);
    // The install root was not entered as a drive: a drive table is set.
    EXPECT_EQ(HostDrives().size(), 2u);
}

TEST_F(GameTest, CdLayoutTakesTheFirstCdromDriveWithoutTestingMarkers) {
    CGameSettings settings;
    settings.dvdEdition = false;
    CScopedTestGame game(settings);
    EXPECT_EQ(game->screenWidth, 640);
    EXPECT_EQ(game->screenHeight, 480);
    EXPECT_EQ(std::string(game->cdRoot), "D:\\");
    EXPECT_EQ(game->currentDisc, -1);
}

TEST_F(GameTest, DiscAlreadyInAScannedDriveAsksNothing) {
    CScopedTestGame game;
    ASSERT_TRUE(OpenGameFiles(*game, install));
    // Reads back as 1 below. It differs from the requested index 0, so an unwanted update of the
    // file manager would show.
    game->fileManager.SetCurrentCd(2);
    CGame::OnDiscChange(0, game.get());
    EXPECT_TRUE(boxTexts.empty());
    EXPECT_EQ(game->currentDisc, 1);
    // The file manager's disc is left as it was on this path.
    EXPECT_EQ(game->fileManager.GetCurrentCd(), 1);
}

TEST_F(GameTest, StartUpPromptRetriesUntilTheDiscIsInAndCancelGivesUp) {
    CScopedTestGame game;
    ASSERT_TRUE(OpenGameFiles(*game, install));
    // The first retry still finds no disc 2. The second box writes its marker before answering, so
    // that retry succeeds and the prompt ends.
    AnswerBoxes({IDRETRY, IDRETRY}, [this] {
        if (boxTexts.size() == 2)
            install.Write("dvd2", "");
    });
    CGame::OnDiscChange(1, game.get());
    EXPECT_EQ(boxTexts, (std::vector<std::string>{"Inserez le disque 2", "Inserez le disque 2"}));
    EXPECT_EQ(game->currentDisc, 2);
    EXPECT_EQ(game->fileManager.GetCurrentCd(), 1);

    // A second prompt after the first one ended shows the box again; disc 1 has its own text.
    install.Remove("dvd1");
    // The size of boxTexts also picks the next answer, so the two earlier prompts are cleared
    // before the new list is used.
    boxTexts.clear();
    AnswerBoxes({IDCANCEL});
    CGame::OnDiscChange(0, game.get());
    EXPECT_EQ(boxTexts, std::vector<std::string>{"Inserez le disque 1"});
    EXPECT_EQ(game->currentDisc, 2);
    EXPECT_EQ(game->fileManager.GetCurrentCd(), 1);
}

TEST_F(GameTest, PromptRunningTakesTheNewDiscAndText) {
    CScopedTestGame game;
    ASSERT_TRUE(OpenGameFiles(*game, install));
    ASSERT_TRUE(game->MessageBox(930, true, false, -1));
    game->requestedDisc = 1;
    // Imitates a call that arrives while a prompt is on screen: it must retarget the open box, not
    // show another.
    CGame::discPromptActive = true;
    CGame::OnDiscChange(2, game.get());
    // The flag is static and outlives this game; left set, it would send later tests down the same
    // path.
    CGame::discPromptActive = false;
    EXPECT_EQ(game->requestedDisc, 3);
    EXPECT_EQ(static_cast<CFakeMessageBox&>(*game->messageBox).text, "Inserez le disque 2");
    EXPECT_TRUE(boxTexts.empty());
}

TEST_F(GameTest, DevelopmentModeAndKnownDiscsAskNothing) {
    CGameSettings development;
    development.developmentMode = true;
    CScopedTestGame game(development);
    // A box shown by mistake would be recorded and cancelled, so the check on boxTexts would catch
    // it.
    AnswerBoxes({IDCANCEL});
    CGame::OnDiscChange(4, game.get());
    EXPECT_TRUE(boxTexts.empty());

    CGameSettings fixedDrive;
    fixedDrive.scanDrives = false;
    CScopedTestGame second(fixedDrive);
    // Index 1 asks for disc 2, which this game already holds, so there is nothing to prompt for.
    second->currentDisc = 2;
    CGame::OnDiscChange(1, second.get());
    EXPECT_TRUE(boxTexts.empty());
}

TEST_F(GameTest, GameIsTheSameObjectAndServicesFollowIt) {
    {
        CScopedTestGame game;
        EXPECT_EQ(GetGame(), game.get());
        EXPECT_EQ(GetScriptManager(), &game->scriptManager);
        EXPECT_EQ(GetFileManager(), &game->fileManager);
        EXPECT_EQ(SceneScripts().GetScriptManager(), &game->scriptManager);
        int width = 0, height = 0;
        EXPECT_TRUE(SceneGame().GetScreenSize(width, height));
        EXPECT_EQ(width, 800);
        EXPECT_EQ(height, 600);
        // No window yet.
        EXPECT_EQ(SceneGame().GetBackBuffer(), nullptr);
        CPixelFormat format;
        EXPECT_FALSE(SceneGame().GetBackBufferFormat(format));
        EXPECT_EQ(SceneGame().GetWindow(), &game->window);
        {
            // A nested game takes over as the current one; when it ends, the outer game and its
            // services come back.
            CScopedTestGame inner;
            EXPECT_EQ(GetGame(), inner.get());
        }
        EXPECT_EQ(GetGame(), game.get());
        EXPECT_EQ(GetFileManager(), &game->fileManager);
    }
    EXPECT_EQ(SceneScripts().GetScriptManager(), nullptr);
    EXPECT_EQ(GetFileManager(), nullptr);
}

TEST_F(GameTest, SceneServicesAnswerForTheGame) {
    CScopedTestGame game;
    ISceneGame& scene = SceneGame();
    EXPECT_EQ(scene.GetCursorCount(), 0);
    EXPECT_FALSE(scene.SetCurrentCursor(0));
    ASSERT_TRUE(game->AllocCursor(3));
    EXPECT_EQ(scene.GetCursorCount(), 3);
    EXPECT_TRUE(scene.SetCurrentCursor(2));
    EXPECT_EQ(game->currentCursor, 2);
    // Three cursors have indices 0 to 2; a refused index keeps the current cursor.
    EXPECT_FALSE(scene.SetCurrentCursor(3));
    EXPECT_EQ(game->currentCursor, 2);

    game->input.mouse = CPoint2D(12, 34);
    int x = 0, y = 0;
    EXPECT_TRUE(scene.GetMousePosition(x, y));
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 34);
    EXPECT_TRUE(scene.IsCursorVisible());
    EXPECT_TRUE(scene.SetMouseFrozen(true));
    EXPECT_TRUE(game->input.mouseFrozen);
    game->input.buttons[6] = {true, false};
    // Start values opposite to the expected ones, so the call must write both.
    bool now = false, before = true;
    EXPECT_TRUE(scene.GetInputButton(6, now, before));
    EXPECT_TRUE(now);
    EXPECT_FALSE(before);
    EXPECT_FALSE(scene.GetInputButton(8, now, before));

    // Written after the game was made, so the value found below cannot come from start-up.
    environment.WriteIni("[OPTION]\r\nBLUR=1\r\n");
    std::string value;
    EXPECT_TRUE(scene.GetMemoVar("BLUR", value));
    EXPECT_EQ(value, "1");

    // Without an interface bar the bar's parts answer false; without a factory there are no text
    // items.
    ISceneInterface& ui = SceneInterface();
    EXPECT_FALSE(ui.SetParentScript(3));
    EXPECT_FALSE(ui.SetAmbianceSound(nullptr));
    EXPECT_EQ(ui.CreateTextItem(), nullptr);
}

} // namespace
