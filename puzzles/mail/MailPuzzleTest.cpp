/*
 * Tests the two-ball game first through its static timer and window helpers, with plain numbers,
 * and then through whole turns clicked on a running page. The fixture seeds the random numbers and
 * starts the page; PlayTurn handles the human player's two clicks, and FinishTurn waits for the
 * turn to pass on. Both waits also sample the applause sound, so a test that plays a whole game
 * can count how often it started. The page pointer is fetched anew on each call because the page
 * goes away when the game is won.
 */
#include "puzzles/mail/MailPuzzle.h"

#include <gtest/gtest.h>

#include <string>

#include "host/CRuntime.h"
#include "puzzles/testing/PuzzleTestSupport.h"

namespace {

using Timer = CMailPuzzle::Timer;

TEST(MailTimer, CountsFromItsOwnLastFiring) {
    // Frames every 40 ms on a 240 ms timer that starts at 240: the lowering grows with the time since
    // the last firing, so it fires after 160 ms, then every 80 ms or so.
    struct Row {
        int now;
        bool fires;
        int value;
        int last;
    };
    // Each frame takes off the whole time since the last firing, not since the frame before: 240 -
    // 40 = 200, 200 - 80 = 120, 120 - 120 = 0. Zero is not below zero, so nothing fires yet; at
    // 1160, 0 - 160 = -160 fires and reloads to 240 - 160 = 80.
    const Row rows[] = {
        {1000, false, 240, 1000}, {1040, false, 200, 1000}, {1080, false, 120, 1000}, {1120, false, 0, 1000},
        {1160, true, 80, 1160},   {1200, false, 40, 1160},  {1240, true, 160, 1240},
    };
    Timer t{240, -1};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.now);
        EXPECT_EQ(CMailPuzzle::StepTimer(t, 240, r.now), r.fires);
        EXPECT_EQ(t.value, r.value);
        EXPECT_EQ(t.last, r.last);
    }
    // A short period fires at every frame once it has started.
    Timer gauge{40, -1};
    // At 40 the value is exactly 0 and does not fire. At 80 it drops to -80, fires and reloads to
    // 5 - 80 = -75, so it is already below zero when the next frame comes.
    const bool gaugeFires[] = {false, false, true, true, true};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(CMailPuzzle::StepTimer(gauge, 5, 40 * i), gaugeFires[i]) << i;
}

TEST(MailTimer, WindowNarrowsWithTheBrownBall) {
    const int lows[] = {10, 20, 30, 40, 50, 60};
    const int highs[] = {190, 180, 170, 160, 150, 140};
    // At progress 5, the last point before the goal, the bounds are 10 * 5 + 10 = 60 and 190 - 10
    // * 5 = 140.
    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(CMailPuzzle::WindowLow(p), lows[p]);
        EXPECT_EQ(CMailPuzzle::WindowHigh(p), highs[p]);
    }
}

class MailTest : public CPuzzleTest {
protected:
    void SetUp() override {
        // Seeded before the start, so that the game's random choices repeat from run to run.
        HostSrand(7);
        ASSERT_TRUE(bench.AddPuzzleData("Golf"));
        ASSERT_TRUE(bench.Start("Golf"));
        ASSERT_NE(Page(), nullptr);
    }
    CMailPuzzle* Page() { return bench.PuzzleAs<CMailPuzzle>(); }
    // Counts the applause's starts, looked at every frame.
    bool Sample() {
        const bool now = bench.HasSound("Bravo");
        if (now && !applausePlaying)
            ++applauseStarts;
        applausePlaying = now;
        // False lets the call stand first in an || condition: it samples at each poll without
        // ending the wait.
        return false;
    }
    int applauseStarts = 0;
    bool applausePlaying = false;

    // Frames until the current turn has ended; false when it lasts too long or the page ends.
    bool FinishTurn() {
        // A turn is told apart by its player and ball together. The page is tested for null before
        // it is read, since a win can remove it during the wait.
        const int turnPlayer = Page()->GetPlayer();
        const int turnBall = Page()->GetBall();
        return bench.RunUntil(
            [&] {
                return Sample() || !Page() || Page()->GetPlayer() != turnPlayer ||
                       Page()->GetBall() != turnBall;
            },
            20000);
    }
    // The player's turn with both gauges stopped near 100 (a hit) or at once (a miss).
    void PlayTurn(bool aimWell) {
        ASSERT_EQ(Page()->GetPlayer(), 0);
        // The first click stops gauge A and the second gauge B. Stopping just past 95 hits even
        // the narrowest window, 60 to 140.
        if (aimWell) {
            ASSERT_TRUE(bench.RunUntil([&] { return Sample() || Page()->GetGaugeA() >= 95; }, 5000));
        }
        bench.Click(0, 0);
        if (aimWell) {
            ASSERT_TRUE(bench.RunUntil([&] { return Sample() || Page()->GetGaugeB() >= 95; }, 5000));
        }
        bench.Click(0, 0);
        ASSERT_TRUE(FinishTurn());
    }
};

TEST_F(MailTest, ThePartnerAlwaysMissesAndAMissComesBack) {
    PlayTurn(false);
    EXPECT_EQ(Page()->GetProgress(0), 0);
    ASSERT_TRUE(FinishTurn()); // the first opponent
    ASSERT_EQ(Page()->GetPlayer(), 2);
    ASSERT_TRUE(bench.RunUntil([&] { return Page()->IsMoving() && Page()->GetMoveStep() >= 50; }, 5000));
    // 10 is not above the lowest bound of 10, so this shot misses even the widest window.
    EXPECT_EQ(Page()->GetGaugeA(), 10);
    EXPECT_EQ(Page()->GetGaugeB(), 12);
    EXPECT_FALSE(Page()->IsHit());
    EXPECT_EQ(Page()->GetMoveX(), 15);
    EXPECT_EQ(Page()->GetMoveY(), 10);
    // The wait may stop past step 50, so the step is read back. At 50 the ball is drawn at 69 + 7
    // = 76 and 300 + 5 = 305.
    const int step = Page()->GetMoveStep();
    EXPECT_EQ(Page()->DrawnBallX(), CMailPuzzle::kCourseX[0] + 15 * step / 100);
    EXPECT_EQ(Page()->DrawnBallY(), CMailPuzzle::kCourseY[0] + 10 * step / 100);
    ASSERT_TRUE(FinishTurn());
    EXPECT_EQ(Page()->GetProgress(0), 0);
    EXPECT_EQ(Page()->GetBallX(0), CMailPuzzle::kCourseX[0]);
    EXPECT_EQ(Page()->GetBallY(0), CMailPuzzle::kCourseY[0]);
}

TEST_F(MailTest, AGoodShotMovesTheBlueBallOn) {
    PlayTurn(true);
    EXPECT_EQ(Page()->GetProgress(0), 1);
    EXPECT_EQ(Page()->GetBallX(0), CMailPuzzle::kCourseX[1]);
    EXPECT_EQ(Page()->GetBallY(0), CMailPuzzle::kCourseY[1]);
    EXPECT_EQ(Page()->GetPlayer(), 1);
    EXPECT_EQ(Page()->GetBall(), 1);
    EXPECT_FALSE(Page()->IsLockedA());
    EXPECT_EQ(Page()->GetGaugeA(), 0);
}

TEST_F(MailTest, ASeededGameEndsTwoSecondsAfterTheBlueBallArrivesWithOneApplause) {
    int guard = 0;
    while (Page() && !Page()->IsFinishing() && ++guard < 400) {
        const int blue = Page()->GetProgress(0);
        if (Page()->GetPlayer() == 0) {
            PlayTurn(true);
        } else {
            ASSERT_TRUE(FinishTurn());
        }
        // A game the brown ball wins starts over; this seed lets the blue one win.
        ASSERT_GE(Page()->GetProgress(0), Page()->GetPlayer() == 0 ? 0 : blue);
    }
    ASSERT_NE(Page(), nullptr);
    ASSERT_TRUE(Page()->IsFinishing());
    EXPECT_EQ(Page()->GetBallX(0), CMailPuzzle::kCourseX[6]);
    EXPECT_EQ(applauseStarts, 1);
    EXPECT_FALSE(Page()->IsApplauseAllowed());
    // The two waits bracket the 2000 ms pause: the page is still there after 1960 and gone after
    // 2080.
    bench.Wait(1960);
    EXPECT_NE(bench.Puzzle(), nullptr);
    bench.Wait(120);
    EXPECT_EQ(bench.Puzzle(), nullptr);
}

TEST_F(MailTest, AGameTheBrownBallWinsStartsAgain) {
    int brown = 0;
    int guard = 0;
    bool restarted = false;
    while (!restarted && ++guard < 400) {
        if (Page()->GetPlayer() == 0)
            PlayTurn(false);
        else
            ASSERT_TRUE(FinishTurn());
        const int now = Page()->GetProgress(1);
        // The reset happens within the winning turn, so the win shows here as a fall from 5 to 0,
        // not as a 6.
        restarted = brown == 5 && now == 0;
        brown = now;
    }
    ASSERT_TRUE(restarted);
    EXPECT_EQ(Page()->GetProgress(0), 0);
    EXPECT_EQ(Page()->GetPlayer(), 0);
    EXPECT_TRUE(Page()->IsApplauseAllowed());
    EXPECT_FALSE(Page()->IsFinishing());
}

} // namespace
