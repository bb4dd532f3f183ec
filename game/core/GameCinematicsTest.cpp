// Cinematic requests with a player that needs no stream: the request queued behind the release of
// the levels, the files and discs of the cinematic table, failed starts undone, the 640x480 mode
// shared with a puzzle, and the view restored when the cinematic ends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/core/Game.h"
#include "game/core/GameCinematics.h"
#include "game/core/PuzzleRegistry.h"
#include "game/core/testing/FrameTestSupport.h"
#include "scene/level/Level.h"

namespace {

class GameCinematicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetGameVideoPlayerFactory([] { return std::make_unique<CFrameVideoPlayer>(); });
        t->language = "FR";
        t->cdRoot[0] = 'D';
        // StopVideo sets this counter to 4 once it is past its check for a running cinematic, so a
        // value still at 0 shows that it returned early.
        t->fadeGuardFrames = 0;
    }
    void TearDown() override {
        // The factory is a function-local static that outlives the test. A null one makes
        // MakeGameVideoPlayer build the scene layer's player again.
        SetGameVideoPlayerFactory(nullptr);
        ResetPuzzleRegistry();
    }

    CFrameTestGame t;
};

TEST_F(GameCinematicsTest, ACinematicAskedForInASceneStartsAtTheNextFrameAndTheViewComesBackAfterIt) {
    t.AddManor();
    ASSERT_TRUE(t.EnterManor());
    CQuaternion turned;
    turned.FromAxisAngle(CVector3(0, 1, 0), 0.5f);
    const CVector3 origin(0, 0, 0);
    t->GetCurLevel()->SetCurrentView(&turned, &origin, 1.1f);
    t.Frame();

    // With a current level and neither menu nor puzzle, StartVideo stores its arguments and
    // returns true before it makes a player, hence the empty log below.
    EXPECT_TRUE(t->StartVideo("Data\\Fmv\\cine02.wmv", -1, -1, -1, -1, "", ""));
    EXPECT_TRUE(t->videoPending);
    EXPECT_FALSE(t->videoPlaying);
    EXPECT_TRUE(FrameCallsStartingWith("Video").empty());

    // The frame releases the levels first. The stored request then finds no current level and goes
    // on to open the player.
    t.Frame();
    EXPECT_TRUE(t->levels.empty()) << "the levels make room for the cinematic";
    EXPECT_TRUE(t->restoreViewPending);
    EXPECT_FALSE(t->videoPending);
    EXPECT_TRUE(t->videoPlaying);
    // The row has subtitles and drives are scanned, so the path is rebuilt as folder, language and
    // row name. The folder keeps its spelling Fmv, although the path had been upper-cased before.
    // The width and height of -1 became 640 and 480 on entering the low-resolution mode.
    EXPECT_EQ(FrameCallsStartingWith("Video Open"),
              (std::vector<std::string>{"Video Open Video D:\\Fmv\\FR\\CINE02.WMV 0 -1 640 480 1"}));
    EXPECT_EQ(t->lowResDepth, 1);
    EXPECT_TRUE(t->stretching);
    EXPECT_EQ(t->screenWidth, 800) << "only text takes 640x480";

    // The player draws and its picture is stretched onto the screen.
    const int presents = t.Display().PresentCount();
    const int flips = t.Display().FlipCount();
    FrameCalls().clear();
    t.Frame();
    EXPECT_EQ(FrameCalls(),
              (std::vector<std::string>{"Video Update " + std::to_string(t->timer.GetTime()), "Video Draw"}));
    EXPECT_EQ(t.Display().PresentCount(), presents + 1);
    EXPECT_EQ(t.Display().FlipCount(), flips);
    // The last pixel of the 800x600 screen lies outside a 640x480 picture, so it takes this colour
    // only if the picture was scaled.
    EXPECT_EQ(t.Shown(799, 599), 0x001F);

    // The end: the player goes, the level comes back from the script globals.
    FrameCalls().clear();
    t->StopVideo();
    EXPECT_EQ(FrameCalls(), (std::vector<std::string>{"Video Stop", "Video Delete"}));
    EXPECT_FALSE(t->videoPlaying);
    EXPECT_EQ(t->videoPlayer, nullptr);
    EXPECT_EQ(t->lowResDepth, 0);
    EXPECT_FALSE(t->stretching);
    EXPECT_FALSE(t->restoreViewPending);
    EXPECT_EQ(t->flipSkipFrames, 2);
    EXPECT_EQ(t->fadeGuardFrames, 4);
    EXPECT_STREQ(t->GetCurLevelName(), "manor");
    EXPECT_STREQ(t->GetCurDecorName(), "house");
    EXPECT_STREQ(t->GetCurSceneName(), "hall");
    // The restored camera is only queued here. The next frame applies it, which is why the view is
    // read after another Frame.
    EXPECT_TRUE(t->cameraPending);
    t.Frame();
    CQuaternion q;
    CVector3 p;
    float fov = 0;
    ASSERT_NE(t->GetCurScene(), nullptr);
    t->GetCurScene()->GetCurrentView(&q, &p, &fov);
    EXPECT_NEAR(q.y, turned.y, 1e-5f);
    EXPECT_NEAR(q.w, turned.w, 1e-5f);
    EXPECT_NEAR(fov, 1.1f, 1e-5f);

    // Ended, it cannot be ended again.
    FrameCalls().clear();
    t->StopVideo();
    EXPECT_TRUE(FrameCalls().empty());
}

TEST_F(GameCinematicsTest, TheTableGivesTheFileItsFolderAndDisc) {
    struct Case {
        const char* name;
        bool scanDrives;
        const char* path;
        int disc;
    };
    // The spelling of the folder tells the branches apart: FMV is the upper-cased request, Fmv a
    // path rebuilt with the language. A disc of -1 means no disc is asked for, either because the
    // name has no row or because its row holds 0, as C2A does without the scan. A name without a
    // separator leaves the bare root as path and an empty file name, so it matches no row.
    const Case cases[] = {
        {"Data\\Fmv\\cine02.wmv", true, "D:\\Fmv\\FR\\CINE02.WMV", 1},
        {"Fmv\\CINE08B.WMV", true, "D:\\Fmv\\FR\\CINE08B.WMV", 1},
        {"x/c3s9.wmv", true, "D:\\FMV\\C3S9.WMV", 2},
        {"x\\Logo.wmv", true, "D:\\Fmv\\FR\\LOGO.WMV", 1},
        {"x\\Logo.wmv", false, "D:\\FMV\\LOGO.WMV", 2},
        {"x\\cine08b.wmv", false, "D:\\FMV\\CINE08B.WMV", 2},
        {"x\\C2A.WMV", false, "D:\\FMV\\C2A.WMV", -1},
        {"x\\Other.wmv", true, "D:\\FMV\\OTHER.WMV", -1},
        {"Other.wmv", true, "D:\\", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t->scanDrives = c.scanDrives;
        // Without the drive scan the disc in the drive is the one asked for, so no prompt comes.
        t->currentDisc = static_cast<std::int8_t>(c.scanDrives ? -1 : c.disc);
        FrameCalls().clear();
        ASSERT_TRUE(t->StartVideo(c.name, -1, -1, -1, -1, "Mine.txt", "Mine.syn"));
        EXPECT_EQ(FrameCallsStartingWith("Video Open"),
                  (std::vector<std::string>{std::string("Video Open Video ") + c.path + " 0 -1 640 480 1"}));
        EXPECT_EQ(t->currentDisc, c.disc);
        EXPECT_FALSE(t->StartVideo(c.name, -1, -1, -1, -1, "", "")) << "one is shown already";
        // Without this the next case would be refused as a second cinematic, and the 640x480 count
        // would not return to 0.
        t->StopVideo();
    }
    EXPECT_EQ(t->lowResDepth, 0);
}

TEST_F(GameCinematicsTest, AStartThatFailsLeavesTheGameAsItWas) {
    // The menu is there so that the log shows whether its music was paused and resumed.
    t->menu = std::make_unique<CFrameMenu>();

    CFrameVideoPlayer::openResult = false;
    EXPECT_FALSE(t->StartVideo("x\\Other.wmv", -1, -1, -1, -1, "", ""));
    EXPECT_EQ(FrameCallsStartingWith("Video Delete").size(), 1u);
    // Opening comes before the music is paused, so a failed open has nothing to resume and leaves
    // the menu alone.
    EXPECT_TRUE(FrameCallsStartingWith("Menu").empty());

    // A player that opens but does not run is undone the same way, and the menu's music plays again.
    CFrameVideoPlayer::openResult = true;
    CFrameVideoPlayer::playResult = false;
    FrameCalls().clear();
    EXPECT_FALSE(t->StartVideo("x\\Other.wmv", -1, -1, -1, -1, "", ""));
    EXPECT_EQ(FrameCalls(), (std::vector<std::string>{"Video Open Video D:\\FMV\\OTHER.WMV 0 -1 640 480 1",
                                                      "Menu Pause Music", "Video Play", "Video Delete",
                                                      "Menu Resume Music"}));
    // The first pass checks what the failed start left behind, the second that the StopVideo call
    // at the end of the first changed none of it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(t->videoPlaying);
        EXPECT_EQ(t->videoPlayer, nullptr);
        EXPECT_FALSE(t->menuMusicPaused);
        EXPECT_EQ(t->lowResDepth, 0);
        EXPECT_FALSE(t->stretching);
        EXPECT_EQ(t->stretchTarget, nullptr);
        // The player's end message finds nothing to stop.
        t->StopVideo();
        EXPECT_EQ(t->fadeGuardFrames, 0);
    }

    // The next start plays.
    CFrameVideoPlayer::playResult = true;
    EXPECT_TRUE(t->StartVideo("x\\Other.wmv", -1, -1, -1, -1, "", ""));
    EXPECT_TRUE(t->videoPlaying);
}

TEST_F(GameCinematicsTest, ACinematicOverAPuzzleKeepsThe640x480ModeOfThePuzzle) {
    RegisterPuzzleFactory("Eau", [] { return std::make_unique<CFramePuzzle>("Eau", 0x07E0, 0); });
    t->menu = std::make_unique<CFrameMenu>();
    t->StartPuzzle("Eau");
    // StartPuzzle queues the request; the puzzle exists and holds the 640x480 mode after this
    // frame.
    t.Frame();
    ASSERT_NE(t->puzzle, nullptr);
    ASSERT_EQ(t->lowResDepth, 1);

    // The puzzle already holds the mode, so the count goes from 1 to 2 and the step that sets
    // 640x480 is skipped. The size of -1 is filled from the screen size instead, which the puzzle
    // has made 640x480.
    EXPECT_TRUE(t->StartVideo("x\\Other.wmv", -1, -1, -1, -1, "", ""));
    EXPECT_EQ(FrameCallsStartingWith("Video Open"),
              (std::vector<std::string>{"Video Open Video D:\\FMV\\OTHER.WMV 0 -1 640 480 1"}));
    EXPECT_EQ(t->lowResDepth, 2);
    t->StopVideo();
    // Leaving the mode takes the count from 2 to 1. The 800x600 screen comes back at 0, so the
    // puzzle keeps its stretching and its screen size.
    EXPECT_EQ(t->lowResDepth, 1);
    EXPECT_TRUE(t->stretching);
    EXPECT_EQ(t->screenWidth, 640);
}

TEST_F(GameCinematicsTest, DestroyingTheGameEndsTheCinematicFirst) {
    ASSERT_TRUE(t->StartVideo("x\\Other.wmv", -1, -1, -1, -1, "", ""));
    FrameCalls().clear();
    t->Destroy();
    // The player must be stopped before it is deleted, and both must happen before the display is
    // freed, because its threads may still be using it.
    EXPECT_EQ(FrameCalls(), (std::vector<std::string>{"Video Stop", "Video Delete"}));
    EXPECT_EQ(t->videoPlayer, nullptr);
    EXPECT_FALSE(t->videoPlaying);
}

} // namespace
