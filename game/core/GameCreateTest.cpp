/*
 * Runs CGame::Create and Destroy against a headless display, a temporary install and a fake user
 * interface. The fixture holds that environment, records each message box and picks Create's error
 * lines out of the log. One test follows a whole start and its teardown, and a parameterised suite
 * breaks one step at a time and checks the line written and the cleanup after it. The rest cover
 * install list errors, the start disc prompt, the fader's pixel format, a failed display check and
 * the cursor slots. The install, ini file and display must be altered before Create runs, since it
 * reads its surroundings as it goes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/display/DirectXRegistry.h"
#include "engine/display/testing/DisplayTestSupport.h"
#include "engine/input/InputState.h"
#include "game/core/Game.h"
#include "game/core/testing/GameTestSupport.h"
#include "game/script/testing/ScriptTestSupport.h"
#include "host/GdiCodePage.h"
#include "host/MessageBox.h"
#include "lua32/LuaApi.h"
#include "scene/effects/Fader.h"

namespace {

// The literal is split after \xE9 because the "a" that follows is a hex digit and would be read as
// part of the escape.
constexpr const char* kErrorFileManager = "Erreur ( CGame \\ Create ) : Erreur cr\xE9"
                                          "ation file manager !";
constexpr const char* kErrorStrings = "Erreur ( CGame \\ Create ) : Erreur creation gestionnaire de string !";
constexpr const char* kErrorSecondGame = "Erreur ( CGame \\ Create ) : Erreur l'objet game ne peut \xEA"
                                         "tre instancier qu'une fois !";
constexpr const char* kErrorPixelFormat = "Erreur ( CGame \\ Create ) : Erreur pixel format invalide. !";
constexpr const char* kErrorDialogs =
    "Erreur ( CGame \\ Create ) : Erreur creation gestionnaire de dialogue !";
constexpr const char* kErrorScripts = "Erreur ( CGame \\ Create ) : Erreur creation script manager. !";

// One message box as the responder received it, kept so that a test can check its wording and
// buttons after Create returns.
struct Box {
    std::string text;
    std::string caption;
    UINT type;
};

class GameCreateTest : public ::testing::Test {
public:
    // The responder captures this fixture, so it is taken out before the fixture's members go.
    ~GameCreateTest() override { HostSetMessageBoxResponder({}); }

    // Answers every message box with the answers in turn (the last one repeats) and records it.
    void AnswerBoxes(std::vector<int> answers, std::function<void()> onBox = {}) {
        HostSetMessageBoxResponder(
            [this, answers, onBox](HWND, const std::string& text, const std::string& caption, UINT type) {
                // The box is recorded before onBox runs, so a callback that reads boxes.size()
                // counts the box now being answered.
                boxes.push_back({text, caption, type});
                if (onBox)
                    onBox();
                // With three answers, the second box takes index 1 and a fifth takes min(5, 3) - 1
                // = 2, the last answer. The list must not be empty: 0 - 1 would wrap round to a
                // huge index.
                return answers[std::min(boxes.size(), answers.size()) - 1];
            });
    }

    // Lines of the capture that are Create's own error lines.
    std::vector<std::string> CreateErrors() const { return log.Matching("Erreur ( CGame \\ Create )"); }

    // Declaration order matters: install is built from environment, so it must come after it, and
    // the members are destroyed in reverse. A game made inside a test body is a local and goes
    // before all of them.
    CDisplayTestScope display;
    CGameEnvironmentScope environment;
    CGameInstall install{environment};
    CScriptLogCapture log;
    CFakeUiScope ui;
    std::vector<Box> boxes;
};

TEST_F(GameCreateTest, CreateBuildsTheGameAndDestroyTakesItDown) {
    // The display offers 800 x 600 in 5-5-5 only.
    display.Headless()->MutableCapabilities().modes = {HostMode555(800, 600)};
    CScopedTestGame game;
    ASSERT_TRUE(game->Create());
    EXPECT_TRUE(game->created);
    EXPECT_EQ(CGame::gameInstance, game.get());
    EXPECT_TRUE(boxes.empty());
    // The install root is the disc, under D: with its markers dvd0 and dvd1.
    EXPECT_FALSE(log.Matching("Root : " + install.Root()).empty());
    EXPECT_FALSE(log.Matching("CD : D:\\").empty());
    EXPECT_EQ(game->currentDisc, 1);
    EXPECT_EQ(game->fileManager.GetCdPath(), "D:\\");
    EXPECT_EQ(game->language, "Francais");
    EXPECT_TRUE(game->window.GetHandle());
    // CreateWindow sets this title once the window is open, whatever title it was opened with.
    EXPECT_EQ(display.Headless()->Title(), "Belvarenne 2 ( developpement )...");
    EXPECT_TRUE(game->active);
    ASSERT_TRUE(game->fader);
    // Create's last step before it sets created is to stop the fader.
    EXPECT_EQ(game->fader->GetState(), CFader::Idle);
    // A 16-bit surface whose green has five bits is faded as 5-5-5.
    EXPECT_EQ(game->fader->GetFormatCode(), CFader::kFormat555);
    ASSERT_TRUE(game->saveManager);
    // 200 x 150 is a quarter of the 800 x 600 screen in each direction.
    EXPECT_EQ(game->saveManager->thumbWidth, 200);
    EXPECT_EQ(game->saveManager->thumbHeight, 150);
    // One font for each entry of Create's size table. Size 20 stands there twice and counts twice,
    // since scripts and code may go by position as well as size.
    EXPECT_EQ(game->fontManager.GetFontCount(), 8);
    EXPECT_TRUE(game->gameTask.IsScheduled());
    EXPECT_TRUE(KeyUpListener.IsSet());
    // Starting from 0 makes the check fail if the lookup writes nothing.
    float started = 0;
    GetScriptGlobalNumber("GlobalStarted", started);
    EXPECT_EQ(started, 1.0f);
    EXPECT_TRUE(CreateErrors().empty());

    game->Destroy();
    EXPECT_FALSE(game->created);
    EXPECT_FALSE(game->fader);
    EXPECT_FALSE(game->saveManager);
    EXPECT_EQ(game->scriptManager.GetScriptCount(), 0u);
    EXPECT_FALSE(lua_isopen());
    EXPECT_EQ(game->fontManager.GetFontCount(), 0);
    EXPECT_FALSE(game->gameTask.IsScheduled());
    EXPECT_FALSE(KeyUpListener.IsSet());
    // Destroy leaves gameInstance alone; the pointer is given up only when the game object itself
    // goes.
    EXPECT_EQ(GetGame(), game.get());
    // A second Destroy, as the destructor runs one, finds nothing to free.
    game->Destroy();
}

// One row of the failure suite: how to break a step of Create, and what Create must then report.
struct CreateFailure {
    // Becomes the end of the test's name, so it must be unique and hold only characters that
    // GoogleTest accepts there.
    const char* name;
    // Prepares the failure; may make games of its own, kept in `keep`.
    std::function<void(GameCreateTest&, CGameSettings&, std::vector<std::unique_ptr<CScopedTestGame>>&)>
        setUp;
    // The line Create writes, or null for none.
    const char* line;
};

class GameCreateFailureTest : public GameCreateTest, public ::testing::WithParamInterface<CreateFailure> {};

TEST_P(GameCreateFailureTest, FailsWithItsLineAndDestroysCleanly) {
    const CreateFailure& failure = GetParam();
    CGameSettings settings;
    // Declared outside the inner block so that a game made by setUp outlives the one under test.
    std::vector<std::unique_ptr<CScopedTestGame>> keep;
    failure.setUp(*this, settings, keep);
    // A game started by setUp has written to the log as well; only the lines of the Create below
    // should count.
    log.Clear();

    testing::internal::CaptureStderr();
    {
        CScopedTestGame game(settings);
        EXPECT_FALSE(game->Create());
        EXPECT_FALSE(game->created);
        std::string errors = testing::internal::GetCapturedStderr();
        if (failure.line) {
            // The whole list is compared, so a second error line would fail too: Create must stop
            // at the first step that fails.
            EXPECT_EQ(CreateErrors(), std::vector<std::string>{failure.line});
            // The error output is the terminal's: UTF-8.
            EXPECT_NE(errors.find(HostWindows1252ToUtf8(failure.line)), std::string::npos);
        } else {
            // Cancelling at the disc prompt returns false through ExitGame and not through Fail,
            // so neither the log nor the error output gets a line.
            EXPECT_TRUE(CreateErrors().empty());
            EXPECT_EQ(errors.find("Erreur ( CGame"), std::string::npos);
        }
        // Destroy has to cope with a start that stopped anywhere. Without the string table, for
        // instance, Create returns before the fader or the save manager exists.
        game->Destroy();
        EXPECT_FALSE(game->fader);
        EXPECT_FALSE(game->saveManager);
        EXPECT_FALSE(game->gameTask.IsScheduled());
    }
    // In the SecondGame case gameInstance still points at the kept game, because the refused one
    // returned before claiming it. The null check below holds only once that game is gone.
    keep.clear();
    EXPECT_EQ(CGame::gameInstance, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, GameCreateFailureTest,
    ::testing::Values(
        CreateFailure{"NoStringTable",
                      [](GameCreateTest& t, CGameSettings&, auto&) { t.install.Remove("Q4.bin"); },
                      kErrorStrings},
        CreateFailure{"ThirtyTwoBitBackBuffer",
                      [](GameCreateTest& t, CGameSettings& settings, auto&) {
                          // Windowed on a 32-bit desktop, the back buffer takes the desktop's format.
                          settings.fullScreen = false;
                          // Create accepts 15 or 16 bits per pixel, so 32 fails right after the
                          // window has opened, before the fader is given its format.
                          t.display.Headless()->MutableCapabilities().desktop =
                              CDisplayMode{1024, 768, 32, 0xFF0000, 0xFF00, 0xFF, 60};
                      },
                      kErrorPixelFormat},
        CreateFailure{"SecondGame",
                      [](GameCreateTest&, CGameSettings&, auto& keep) {
                          // This game gets through Create and holds gameInstance, so the next
                          // Create finds it set and refuses.
                          keep.push_back(std::make_unique<CScopedTestGame>());
                          ASSERT_TRUE((*keep.back())->Create());
                      },
                      kErrorSecondGame},
        CreateFailure{"NoDialogueIndex",
                      [](GameCreateTest& t, CGameSettings&, auto&) { t.install.Remove("Dialog.bin"); },
                      kErrorDialogs},
        CreateFailure{
            "MainScriptFails",
            [](GameCreateTest& t, CGameSettings&, auto&) { t.install.Write("Global.scp", "x = = 1\n"); },
            kErrorScripts},
        CreateFailure{"NoDiscAndCancel",
                      [](GameCreateTest& t, CGameSettings&, auto&) {
                          t.install.Remove("dvd1");
                          t.AnswerBoxes({IDCANCEL});
                      },
                      nullptr}),
    [](const ::testing::TestParamInfo<CreateFailure>& info) { return std::string(info.param.name); });

TEST_F(GameCreateTest, AFileManagerThatCannotStartNamesTheIniKeyOrTheFolderAtFault) {
    struct Case {
        const char* what;
        std::function<void()> setUp;
        // The line before the file manager's, from the game's ini path and root.
        std::function<std::string(const CGame&)> line;
    };
    const std::string root = install.Root();
    // The three ini files that leave the root path empty share this line: Create's report tests
    // for an empty path before it looks for the folder.
    auto noKey = [](const CGame& game) {
        return "Erreur ( CGame \\ Create ) : Cl\xE9 PATH de la section INSTALL absente ou vide dans " +
               game.iniPath + " !";
    };
    const Case cases[] = {
        {"no PATH", [&] { environment.WriteIni("[INSTALL]\r\nLANGUAGE=Francais\r\n"); }, noKey},
        {"an empty PATH", [&] { environment.WriteIni("[INSTALL]\r\nPATH=\r\nLANGUAGE=Francais\r\n"); },
         noKey},
        {"no section", [&] { environment.WriteIni("[OPTION]\r\nBLUR=1\r\n"); }, noKey},
        {"a folder that does not exist",
         [&] { environment.WriteIni("[INSTALL]\r\nPATH=" + root + "/gone\r\nLANGUAGE=Francais\r\n"); },
         [&](const CGame& game) {
             return "Erreur ( CGame \\ Create ) : Le dossier " + root + "/gone (cl\xE9 PATH de " +
                    game.iniPath + ") n'existe pas !";
         }},
        {"no install list in the folder",
         [&] {
             environment.WriteIni("[INSTALL]\r\nPATH=" + root + "\r\nLANGUAGE=Francais\r\n");
             // The file is not put back, so this case stays last.
             install.Remove("Install.ins");
         },
         [&](const CGame& game) {
             return "Erreur ( CGame \\ Create ) : Liste d'installation " + root +
                    "\\Install.ins illisible (cl\xE9 PATH de " + game.iniPath + ") !";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The ini file is written before the game is made, because Create uses a root path that is
        // already set and does not read the ini itself.
        c.setUp();
        log.Clear();
        testing::internal::CaptureStderr();
        CScopedTestGame game;
        EXPECT_FALSE(game->Create());
        const std::string errors = testing::internal::GetCapturedStderr();
        const std::string line = c.line(*game);
        // Two lines in this order: the report naming the cause, then the general file manager
        // error.
        EXPECT_EQ(CreateErrors(), (std::vector<std::string>{line, kErrorFileManager}));
        EXPECT_NE(errors.find(HostWindows1252ToUtf8(line)), std::string::npos);
        game->Destroy();
    }
}

TEST_F(GameCreateTest, MissingDiscAsksUntilRetryFindsItAndCancelQuits) {
    install.Remove("dvd1");
    {
        // The first Retry still finds nothing; the disc is in the drive at the second.
        AnswerBoxes({IDRETRY, IDRETRY, IDCANCEL}, [this] {
            // At the first box nothing changes and the scan fails again. At the second, dvd2
            // appears before Retry is returned, so the next scan succeeds and IDCANCEL is not
            // reached.
            if (boxes.size() == 2)
                install.Write("dvd2", "");
        });
        CScopedTestGame game;
        EXPECT_TRUE(game->Create());
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].text, "Inserez le disque 1");
        EXPECT_EQ(boxes[0].caption, "Belvarenne II");
        EXPECT_EQ(boxes[0].type, MB_RETRYCANCEL | MB_ICONEXCLAMATION);
        EXPECT_EQ(game->currentDisc, 2);
        // currentDisc counts from 1 and GetCurrentCd from 0, so disc 2 reads as 1 here.
        EXPECT_EQ(game->fileManager.GetCurrentCd(), 1);
    }
    install.Remove("dvd2");
    // The responder picks its answer by the number of recorded boxes, and the count below must
    // cover this second start alone.
    boxes.clear();
    AnswerBoxes({IDCANCEL});
    CScopedTestGame game;
    EXPECT_FALSE(game->Create());
    EXPECT_TRUE(game->StartCancelled());
    EXPECT_EQ(boxes.size(), 1u);
}

// Create asks again for as long as the answer is Retry, so the default answer has to be Cancel for
// a run with nobody at the screen to end.
TEST_F(GameCreateTest, HeadlessRetryCancelBoxWithoutResponderAnswersCancel) {
    install.Remove("dvd1");
    testing::internal::CaptureStderr();
    CScopedTestGame game;
    EXPECT_FALSE(game->Create());
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(game->StartCancelled());
}

TEST_F(GameCreateTest, AWindowOnA565DesktopFadesIn565) {
    CGameSettings settings;
    settings.fullScreen = false;
    CScopedTestGame game(settings);
    ASSERT_TRUE(game->Create());
    // Green takes six bits in 5-6-5, so its mask is not 0x03E0 and Create does not treat the
    // surface as 15-bit.
    EXPECT_EQ(game->fader->GetFormatCode(), CFader::kFormat565);
    EXPECT_EQ(display.Headless()->Title(), "Belvarenne 2 ( developpement )...");
}

TEST_F(GameCreateTest, AFailedDisplayCheckEndsTheProgramAsAFailedStart) {
    // DirectX 6 only: the display check fails.
    DirectXRegistryReset(0x601);
    CScopedTestGame game;
    try {
        game->Create();
        // Reached only if Create returns. Here ExitProgram is expected to throw CProcessEnded,
        // which leaves Create from inside CreateWindow, before created is set.
        ADD_FAILURE() << "the program went on";
    } catch (const CProcessEnded& ended) {
        EXPECT_EQ(ended.code, 1);
    }
    EXPECT_FALSE(game->created);
}

TEST_F(GameCreateTest, CursorSlots) {
    CScopedTestGame game;
    // Zero slots is a valid request; only a negative count is refused.
    EXPECT_TRUE(game->AllocCursor(0));
    EXPECT_EQ(game->cursorCount, 0);
    EXPECT_TRUE(game->cursors.empty());
    ASSERT_TRUE(game->AllocCursor(3));
    EXPECT_EQ(game->cursorCount, 3);
    // With three slots the valid indices are 0 to 2, so 3 and -1 lie just outside either end.
    EXPECT_FALSE(game->SetCursor(3, "Data\\Cursor\\Main.spr"));
    EXPECT_FALSE(game->SetCursor(-1, "Data\\Cursor\\Main.spr"));
    EXPECT_TRUE(game->SetCursor(2, "Data\\Cursor\\Main.spr"));
    EXPECT_EQ(static_cast<CFakeCursor&>(*game->cursors[2]).file, "Data\\Cursor\\Main.spr");
    EXPECT_TRUE(static_cast<CFakeCursor&>(*game->cursors[0]).file.empty());
    game->FreeCursors();
    EXPECT_EQ(game->cursorCount, 0);
    EXPECT_TRUE(game->cursors.empty());

    // Without a user interface there are no sprites to make.
    SetGameCursorFactory(nullptr);
    // AllocCursor frees the old slots before it makes new ones and stores its count last, so a
    // failure leaves no slots and a count of 0.
    EXPECT_FALSE(game->AllocCursor(2));
    EXPECT_EQ(game->cursorCount, 0);
}

} // namespace
