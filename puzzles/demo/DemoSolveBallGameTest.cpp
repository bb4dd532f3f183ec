// The demo's ball game won as a player would: each gauge stopped by a click while its cursor stands on
// the green of its scale, as the screen shows both, on the data the build wrote. The opponents play
// by chance; when their ball ends first the game starts again and the player plays on.
#include <gtest/gtest.h>

#include <utility>

#include "host/CRuntime.h"
#include "puzzles/demo/DemoSolveFixture.h"
#include "puzzles/mail/MailPuzzle.h"

namespace {

constexpr int kFirstGauge = 10;
constexpr int kSecondGauge = 310;
// The middle row of the gauges.
constexpr int kGaugeRow = 375;

class DemoSolveBallGameTest : public CDemoSolveTest {
protected:
    // Where the gauge's cursor stands: the left edge of its white bar; -1 when the gauge shows none.
    int CursorOn(int left) {
        for (int x = left; x < left + 215; ++x) {
            const DemoRgb c = Seen(x, kGaugeRow);
            if (c.r > 200 && c.g > 200 && c.b > 200)
                return x - 1;
        }
        return -1;
    }

    // The green of the gauge's scale, first and last column.
    std::pair<int, int> GreenOf(int left) {
        int first = -1, last = -1;
        for (int x = left; x < left + 215; ++x)
            if (DemoNear(Seen(x, kGaugeRow), 0x30B040, 30)) {
                first = first < 0 ? x : first;
                last = x;
            }
        return {first, last};
    }

    // The last column of the red at the low end of the gauge's scale, before its green.
    int LowRedEnd(int left, int green) {
        int last = -1;
        for (int x = left; x < green; ++x)
            if (DemoNear(Seen(x, kGaugeRow), 0xC03020, 30))
                last = x;
        return last;
    }

    // A click of the left button, wherever the pointer is.
    void Press() {
        bench.SetButton(true);
        bench.Frame();
        bench.SetButton(false);
    }
};

TEST_F(DemoSolveBallGameTest, TheBallGameIsWonByStoppingEachGaugeOnItsGreen) {
    ASSERT_NO_FATAL_FAILURE(AddRoom({"Golf"}));
    ASSERT_NO_FATAL_FAILURE(EnterRoom());
    ASSERT_NO_FATAL_FAILURE(StartFromZone("golf"));
    ASSERT_NE(bench.PuzzleAs<CMailPuzzle>(), nullptr);
    // The opponents' luck, the same at every run.
    HostSrand(2);

    // The page says how to aim, and where the course starts and ends.
    EXPECT_TRUE(ShowsText("CLICK TO STOP EACH GAUGE IN THE GREEN", 10, 400, 2));
    EXPECT_TRUE(ShowsText("START", 40, 312, 2));
    EXPECT_TRUE(ShowsText("END", 598, 252, 2));
    // The player's first turn shows one cursor on the first gauge, and the scales' greens.
    ASSERT_GE(CursorOn(kFirstGauge), 0);
    EXPECT_LT(CursorOn(kSecondGauge), 0);
    const auto [firstGreen, firstGreenEnd] = GreenOf(kFirstGauge);
    const auto [secondGreen, secondGreenEnd] = GreenOf(kSecondGauge);
    ASSERT_GT(firstGreenEnd - firstGreen, 40);
    ASSERT_GT(secondGreenEnd - secondGreen, 40);
    const int firstRedEnd = LowRedEnd(kFirstGauge, firstGreen);
    ASSERT_GE(firstRedEnd, kFirstGauge);

    // The cursor moves on by the next frame's press: stop it well inside the green.
    constexpr int kMargin = 6;
    auto inside = [](int x, int from, int to) { return x >= from + kMargin && x <= to - kMargin; };

    int shots = 0, games = 1, previousSecond = -1, previousProgress = 0;
    bool aimedWrong = false;
    CMailPuzzle* game = bench.PuzzleAs<CMailPuzzle>();
    for (int frame = 0; frame < 60000 && bench.Puzzle() != nullptr; ++frame) {
        // The opponents' ball ended first: a new game from the first point.
        if (game->GetProgress(0) < previousProgress)
            ++games;
        previousProgress = game->GetProgress(0);
        const int first = CursorOn(kFirstGauge);
        const int second = CursorOn(kSecondGauge);
        if (first >= 0 && second < 0) {
            // The player aims with the first gauge. The very first stop is made on the red, to see
            // it refused.
            if (!aimedWrong ? first <= firstRedEnd - kMargin : inside(first, firstGreen, firstGreenEnd)) {
                Press();
                previousSecond = -1;
                continue;
            }
        } else if (first >= 0 && second >= 0 && previousSecond >= 0 && second != previousSecond) {
            // Then the second gauge, while its cursor moves.
            if (inside(second, secondGreen, secondGreenEnd)) {
                Press();
                ++shots;
                // The shot is weighed in the frame after the stop.
                bench.Frame();
                if (!aimedWrong) {
                    aimedWrong = true;
                    EXPECT_FALSE(game->IsHit()) << "a stop on the red went straight";
                    // The ball goes off the course and comes back to its point.
                    ASSERT_TRUE(bench.RunUntil([&] { return game->GetPlayer() == 1; }, 10000));
                    EXPECT_EQ(game->GetProgress(0), 0);
                } else {
                    EXPECT_TRUE(game->IsHit()) << "a stop on the green missed, shot " << shots;
                }
                previousSecond = -1;
                continue;
            }
        }
        previousSecond = second;
        bench.Frame();
    }
    EXPECT_EQ(bench.Puzzle(), nullptr)
        << "still playing after " << shots << " shots in " << games << " games";
    EXPECT_GE(shots, 7);
    EXPECT_TRUE(bench.RunUntil([&] { return bench->GetCurSceneName() != nullptr; }, 400));
}

} // namespace
