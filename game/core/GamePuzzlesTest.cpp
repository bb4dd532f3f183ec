// Puzzle requests through the frame loop: the start behind the 640x480 stretch, the end of a
// finished puzzle with the place and view restored, starters that make nothing, and the fades.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/display/testing/DisplayTestSupport.h"
#include "engine/input/InputState.h"
#include "engine/input/KeyTables.h"
#include "game/core/Game.h"
#include "game/core/PuzzleRegistry.h"
#include "game/core/testing/FrameTestSupport.h"
#include "scene/effects/Fader.h"
#include "scene/level/Level.h"

namespace {

constexpr std::uint16_t kPuzzleColour = 0x07E0;

int Red(std::uint16_t pixel) {
    return (pixel >> 11) << 3;
}

class GamePuzzlesTest : public ::testing::Test {
protected:
    explicit GamePuzzlesTest(const CGameSettings& settings = CFrameTestGame::Settings()) : t(settings) {}

    void SetUp() override {
        ResetPuzzleRegistry();
        RegisterPuzzleFactory("Eau", [] { return std::make_unique<CFramePuzzle>("Eau", kPuzzleColour, 3); });
        RegisterPuzzleFactory("Garden",
                              [] { return std::make_unique<CFramePuzzle>("Garden", kPuzzleColour, 1); });
        // A puzzle whose Create fails gives nothing.
        RegisterPuzzleFactory("Cheval", [] { return std::unique_ptr<CPage>(); });
        t.AddManor();
        ASSERT_TRUE(t.EnterManor());
        t->fadeGuardFrames = 0;
    }
    void TearDown() override { ResetPuzzleRegistry(); }

    // The view of the current scene.
    CQuaternion View() {
        CQuaternion q;
        CVector3 p;
        float fov = 0;
        // A lost scene fails the test that asks, not the whole program.
        EXPECT_NE(t->GetCurScene(), nullptr);
        if (t->GetCurScene())
            t->GetCurScene()->GetCurrentView(&q, &p, &fov);
        return q;
    }

    CFrameTestGame t;
};

TEST_F(GamePuzzlesTest, APuzzleRunsStretchedAndEndsInTheFrameItFinishesWithThePlaceAndViewBack) {
    CQuaternion turned;
    turned.FromAxisAngle(CVector3(0, 1, 0), 1.0f);
    const CVector3 origin(0, 0, 0);
    t->GetCurLevel()->SetCurrentView(&turned, &origin, 1.2f);
    t.Frame();

    t->StartPuzzle("Eau");
    EXPECT_EQ(t->puzzle, nullptr) << "nothing starts before the next frame";
    const int presents = t.Display().PresentCount();
    const int flips = t.Display().FlipCount();
    t.Frame();
    ASSERT_NE(t->puzzle, nullptr);
    EXPECT_FALSE(t->puzzleRequested);
    EXPECT_TRUE(t->puzzleStarted);
    EXPECT_EQ(t->lowResDepth, 1);
    EXPECT_EQ(t->screenWidth, 640);
    EXPECT_EQ(t->screenHeight, 480);
    EXPECT_TRUE(t->stretching);
    EXPECT_EQ(t->fader->GetState(), CFader::Idle) << "no fade in the DVD layout";
    EXPECT_EQ(t.Display().PresentCount(), presents) << "the start ends its frame";
    // The level stays, without a current decor: its sounds and script are stopped.
    EXPECT_STREQ(t->GetCurLevelName(), "manor");
    EXPECT_EQ(t->GetCurDecorName(), nullptr);
    EXPECT_EQ(t->savedDecor, "house");
    EXPECT_EQ(t->savedScene, "hall");

    // Two frames of the puzzle, each stretched from 640x480 onto the whole screen.
    t.Frames(2);
    EXPECT_EQ(t.Display().PresentCount(), presents + 2);
    EXPECT_EQ(t.Display().FlipCount(), flips) << "stretched, not flipped";
    EXPECT_EQ(t.Display().LastFrame().PixelAt(799, 599), kPuzzleColour);
    EXPECT_EQ(t.Display().LastFrame().PixelAt(0, 0), kPuzzleColour);

    // The third update finishes it: drawn, presented, then deleted at the end of that frame.
    FrameCalls().clear();
    t.Frame();
    EXPECT_EQ(FrameCalls(), (std::vector<std::string>{"Eau Update " + std::to_string(t->frameMs),
                                                      "Eau Draw 0", "Eau Delete"}));
    EXPECT_EQ(t.Display().PresentCount(), presents + 3);
    EXPECT_EQ(t->puzzle, nullptr);
    EXPECT_EQ(CFramePuzzle::alive, 0);
    EXPECT_FALSE(t->puzzleStarted);
    EXPECT_EQ(t->lowResDepth, 0);
    EXPECT_EQ(t->screenWidth, 800);
    EXPECT_EQ(t->screenHeight, 600);
    EXPECT_FALSE(t->stretching);
    EXPECT_EQ(t->stretchSource, nullptr);
    EXPECT_STREQ(t->GetCurDecorName(), "house");
    EXPECT_STREQ(t->GetCurSceneName(), "hall");
    const CQuaternion back = View();
    EXPECT_NEAR(back.y, turned.y, 1e-5f);
    EXPECT_NEAR(back.w, turned.w, 1e-5f);

    // The scene is drawn again and flipped, not stretched.
    t.Frame();
    EXPECT_EQ(t.Display().PresentCount(), presents + 4);
    EXPECT_EQ(t.Display().FlipCount(), flips + 1);
    EXPECT_NE(t.Display().LastFrame().PixelAt(799, 599), kPuzzleColour);
    EXPECT_EQ(t->levels.size(), 1u);
}

TEST_F(GamePuzzlesTest, APuzzleThatCannotBeMadeLeavesTheModeAtOnceAndKeepsTheLevel) {
    // A starter whose page fails, a known name without a page, and a name that is no puzzle.
    for (const char* name : {"Cheval", "Toupie", "Nothing"}) {
        SCOPED_TRACE(name);
        t->StartPuzzle(name);
        t.Frame();
        EXPECT_EQ(t->puzzle, nullptr);
        EXPECT_FALSE(t->puzzleStarted);
        EXPECT_FALSE(t->puzzleRequested);
        EXPECT_EQ(t->lowResDepth, 0);
        EXPECT_EQ(t->screenWidth, 800);
        EXPECT_FALSE(t->stretching);
        EXPECT_STREQ(t->GetCurSceneName(), "hall");
        // The following frames draw the scene; the level is neither released nor reloaded.
        CLevel* level = t->GetCurLevel();
        t.Frames(3);
        EXPECT_EQ(t->GetCurLevel(), level);
        EXPECT_FALSE(t->restoreViewPending);
        EXPECT_NEAR(Red(t.Shown(400, 300)), 180, 8);
    }
}

// Alt+Enter while a puzzle holds the 640x480 mode: the window is reopened at the screen's full size,
// which the picture is stretched onto, and the scene draws its whole frame again once the puzzle ends.
TEST_F(GamePuzzlesTest, AltEnterDuringAPuzzleKeepsTheFullScreenWindowForTheStretchAndTheScene) {
    t->StartPuzzle("Eau");
    t.Frame();
    ASSERT_NE(t->puzzle, nullptr);
    ASSERT_TRUE(t->stretching);
    ASSERT_TRUE(t->fullScreen);
    // Alt (key 122) down, Enter (key 28) let go: to a window, a frame, and back to the full screen.
    const auto altEnter = [] {
        KeyState[KeyIdToCode(122)] = 1;
        LastKey = KeyIdToCode(28);
        CInputEvent event;
        CGame::OnKey(event);
        KeyState[KeyIdToCode(122)] = 0;
    };
    for (const bool fullScreen : {false, true}) {
        SCOPED_TRACE(fullScreen ? "full screen" : "window");
        altEnter();
        ASSERT_EQ(t->fullScreen, fullScreen);
        EXPECT_EQ(t->screenWidth, 640) << "the puzzle still draws at 640x480";
        EXPECT_EQ(t.BackBuffer().width, 800u);
        EXPECT_EQ(t.BackBuffer().height, 600u);
        EXPECT_EQ(MouseMaxX, 799);
        EXPECT_EQ(MouseMaxY, 599);
        t.Frame();
        // The picture fills the window's client area, wherever the window lies.
        EXPECT_EQ(t.Display().LastFrame().PixelAt(0, 0), kPuzzleColour);
        EXPECT_EQ(t.Display().LastFrame().PixelAt(799, 599), kPuzzleColour);
    }
    ASSERT_NE(t->puzzle, nullptr);

    // The puzzle ends; the scene fills the 800x600 back buffer again.
    t.Frame();
    ASSERT_EQ(t->puzzle, nullptr);
    EXPECT_EQ(t->screenWidth, 800);
    t.Frames(2);
    EXPECT_EQ(t.BackBuffer().width, 800u);
    EXPECT_NEAR(Red(t.Shown(799, 599)), 180, 8);
    EXPECT_NEAR(Red(t.Shown(400, 300)), 180, 8);
}

TEST_F(GamePuzzlesTest, AStartWaitsForALevelOrTheMenu) {
    ASSERT_TRUE(t->DestroyAllLevel());
    t.Frame();
    ASSERT_FALSE(t->hasCurrentLevel);
    t->StartPuzzle("Eau");
    t.Frames(2);
    EXPECT_TRUE(t->puzzleRequested);
    EXPECT_EQ(t->puzzle, nullptr);

    t->menu = std::make_unique<CFrameMenu>();
    t.Frame();
    ASSERT_NE(t->puzzle, nullptr);
    EXPECT_FALSE(t->puzzleRequested);
    // The puzzle runs before the menu.
    FrameCalls().clear();
    t.Frame();
    EXPECT_TRUE(FrameCallsStartingWith("Menu").empty());
    EXPECT_EQ(FrameCallsStartingWith("Eau Draw").size(), 1u);

    // A null name is no request.
    t->StartPuzzle(nullptr);
    EXPECT_FALSE(t->puzzleRequested);
}

TEST_F(GamePuzzlesTest, TheGardenEndsWithALogLineAndFourUnfadedFrames) {
    CLogCapture log;
    t->StartPuzzle("Garden");
    t.Frame();
    ASSERT_NE(t->puzzle, nullptr);
    EXPECT_EQ(t->fadeGuardFrames, 3) << "set by the starter, one spent by the start's end of frame";
    t->fadeGuardFrames = 0;
    t.Frame();
    EXPECT_EQ(t->puzzle, nullptr);
    EXPECT_EQ(log.LinesStartingWith({"Information"}),
              (std::vector<std::string>{"Information ( CGame \\ StopPuzzle ) : Garden !"}));
    EXPECT_EQ(t->fadeGuardFrames, 4);
}

class GamePuzzlesCdTest : public GamePuzzlesTest {
protected:
    static CGameSettings CdSettings() {
        CGameSettings settings = CFrameTestGame::Settings();
        settings.dvdEdition = false;
        return settings;
    }
    GamePuzzlesCdTest() : GamePuzzlesTest(CdSettings()) {}
};

TEST_F(GamePuzzlesCdTest, InTheCdLayoutPuzzlesFadeInAndOutUnlessItIsTheGarden) {
    t->StartPuzzle("Eau");
    t.Frame();
    ASSERT_NE(t->puzzle, nullptr);
    EXPECT_NE(t->fader->GetState(), CFader::Idle) << "the start fades";
    EXPECT_FALSE(t->stretching) << "640x480 is the screen already";
    t->fader->Stop();
    t.Frames(3);
    EXPECT_EQ(t->puzzle, nullptr);
    EXPECT_NE(t->fader->GetState(), CFader::Idle) << "the end fades back";
    t->fader->Stop();

    t->StartPuzzle("Garden");
    t.Frame();
    ASSERT_NE(t->puzzle, nullptr);
    EXPECT_EQ(t->fader->GetState(), CFader::Idle);
}

} // namespace
