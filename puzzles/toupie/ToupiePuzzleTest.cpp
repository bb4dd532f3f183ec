// The spinning-top game played through the game: box choice and the clash, the stake buttons and
// their limits, spins on nobody's box, the low purse, diamond mode, games to the goal and to an
// empty purse, a purse too small to stake, a short animation in long frames, and the scripts' globals
// left alone.
#include "puzzles/toupie/ToupiePuzzle.h"

#include <gtest/gtest.h>

#include <functional>

#include "host/CRuntime.h"
#include "puzzles/testing/PuzzleTestSupport.h"
#include "ui/items/SpriteItem.h"
#include "ui/items/TxtItem.h"

namespace {

int BoxOf(int r) {
    return r * 6 / (HOST_RAND_MAX + 1);
}

// A seed whose first three numbers pass the test (the opponent's box, its raise, the spin).
unsigned SeedWhere(const std::function<bool(int, int, int)>& test) {
    for (unsigned seed = 1; seed < 100000; ++seed) {
        HostSrand(seed);
        const int a = HostRand();
        const int b = HostRand();
        const int c = HostRand();
        if (test(a, b, c)) {
            HostSrand(seed);
            return seed;
        }
    }
    ADD_FAILURE() << "no seed";
    return 0;
}

class ToupiePuzzleTest : public CPuzzleTest {
protected:
    void SetUp() override { ASSERT_TRUE(bench.AddPuzzleData("Toupie")); }

    CToupiePuzzle* Start(float purse, bool diamond = false) {
        bench.SetNumber("Bourse", purse);
        bench.SetBool("bDiamant", diamond);
        bench.SetNumber("Sentinel", 7);
        EXPECT_TRUE(bench.Start("Toupie"));
        top = bench.PuzzleAs<CToupiePuzzle>();
        // The first frame of the page deals the hand.
        if (top)
            bench.Frame();
        return top;
    }
    void ChooseBox(int box) { bench.Click(CToupiePuzzle::BoxLeft(box) + 25, 80); }
    void ClickItem(CItem* item, int frameMs = 40) {
        bench.Click(item->GetX() + item->GetWidth() / 2, item->GetY() + item->GetHeight() / 2, frameMs);
    }
    void Raise(int times) {
        for (int i = 0; i < times; ++i)
            ClickItem(top->GetUpButton());
    }
    // Confirms the stake (the opponent then stakes), picks the top up and launches it.
    void Launch() {
        ClickItem(top->GetPlayerPile());
        bench.Frame();
        ASSERT_EQ(top->GetState(), 4);
        ClickItem(top->GetLyingTop());
        ASSERT_EQ(top->GetState(), 5);
        bench.Click(320, 300);
        ASSERT_EQ(top->GetState(), 6);
    }
    // Frames until the spin is settled (the state leaves 6, 7 and 8).
    bool Settle(int frameMs = 40) {
        return bench.RunUntil(
            [&] { return top->GetState() != 6 && top->GetState() != 7 && top->GetState() != 8; }, 10000,
            frameMs);
    }

    CToupiePuzzle* top = nullptr;
};

TEST_F(ToupiePuzzleTest, StartsOnABoxChoiceWithThePurseShown) {
    ASSERT_NE(Start(100), nullptr);
    EXPECT_EQ(top->GetName(), "Toupie");
    EXPECT_EQ(top->GetState(), 1);
    EXPECT_EQ(top->GetPurse(), 100u);
    // Background, three tops, two areas, two piles, two buttons, six falling tops, diamond, two tips.
    EXPECT_EQ(top->GetRecordCount(), 19u);
    const CDragLabel* label =
        top->GetRecord(static_cast<std::size_t>(top->FindItem(top->GetPlayerArea())))->label.get();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text->GetText(), "100");
    EXPECT_TRUE(top->GetLyingTop()->IsVisible());
    EXPECT_TRUE(bench.HasSound("Music"));

    // The band ends at y 109: a click at 110 chooses nothing; the tooltip follows inside it.
    bench.Click(150, 110);
    EXPECT_EQ(top->GetState(), 1);
    bench.MoveMouse(150, 80);
    bench.Frame();
    EXPECT_TRUE(top->GetBoxTooltip()->IsVisible());
    EXPECT_EQ(top->GetBoxTooltip()->GetY(), 110);
}

TEST_F(ToupiePuzzleTest, TheOpponentNeverTakesThePlayersBox) {
    struct Case {
        int player;
        int drawn;
        int opponent;
    };
    for (const Case& c : {Case{5, 5, 4}, Case{2, 2, 3}, Case{0, 0, 1}, Case{3, 1, 1}, Case{3, 2, 2}}) {
        SCOPED_TRACE(c.player);
        ASSERT_NE(Start(100), nullptr);
        ChooseBox(c.player);
        ASSERT_EQ(top->GetState(), 2);
        EXPECT_EQ(top->GetPlayerBox(), c.player);
        EXPECT_EQ(top->GetPlayerPile()->GetX(), CToupiePuzzle::BoxLeft(c.player));
        EXPECT_EQ(top->GetPlayerPile()->GetY(), 135);
        Raise(1);
        SeedWhere([&](int a, int, int) { return BoxOf(a) == c.drawn; });
        ClickItem(top->GetPlayerPile());
        bench.Frame();
        EXPECT_EQ(top->GetOpponentBox(), c.opponent);
        EXPECT_EQ(top->GetOpponentPile()->GetX(), CToupiePuzzle::BoxLeft(c.opponent));
        EXPECT_TRUE(top->GetOpponentPile()->IsVisible());
        EXPECT_GE(top->GetOpponentStake(), 10u);
        EXPECT_LE(top->GetOpponentStake(), 55u);
        EXPECT_EQ(top->GetOpponentStake() % 5, 0u);
        // The buttons hide; the opponent just left of the player pushes them to the right.
        EXPECT_FALSE(top->GetUpButton()->IsVisible());
        const bool beyond = c.opponent == c.player - 1;
        EXPECT_EQ(top->GetUpButton()->GetX(), (beyond ? 170 : 75) + 75 * c.player);
        EXPECT_EQ(top->GetState(), 4);
    }
}

TEST_F(ToupiePuzzleTest, TheUpButtonStopsAtTheRaiseLimitAndTheDownButtonGivesBack) {
    ASSERT_NE(Start(100), nullptr);
    ChooseBox(2);
    // The pile takes no launch while nothing is raised.
    ClickItem(top->GetPlayerPile());
    EXPECT_EQ(top->GetState(), 2);
    Raise(12);
    EXPECT_EQ(top->GetCurrentRaise(), 50u);
    EXPECT_EQ(top->GetPlayerStake(), 50u);
    EXPECT_EQ(top->GetPurse(), 50u);
    EXPECT_TRUE(bench.HasSound("Miser"));
    ClickItem(top->GetDownButton());
    ClickItem(top->GetDownButton());
    EXPECT_EQ(top->GetCurrentRaise(), 40u);
    EXPECT_EQ(top->GetPurse(), 60u);
    for (int i = 0; i < 10; ++i)
        ClickItem(top->GetDownButton());
    EXPECT_EQ(top->GetCurrentRaise(), 0u);
    EXPECT_EQ(top->GetPurse(), 100u);
    const CDragLabel* label =
        top->GetRecord(static_cast<std::size_t>(top->FindItem(top->GetPlayerPile())))->label.get();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text->GetText(), "0");
    // Under the mouse a button shows its second frame.
    bench.MoveMouse(top->GetUpButton()->GetX() + 2, top->GetUpButton()->GetY() + 2);
    bench.Frame();
    EXPECT_EQ(top->GetUpButton()->frame, 1);
}

TEST_F(ToupiePuzzleTest, NobodysBoxKeepsTheStakesAndBetsAgain) {
    ASSERT_NE(Start(100), nullptr);
    ChooseBox(0);
    Raise(2);
    SeedWhere([](int a, int, int c) { return BoxOf(a) == 3 && BoxOf(c) == 5; });
    Launch();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(top->GetResultBox(), 5);
    EXPECT_EQ(top->GetState(), 2);
    EXPECT_TRUE(top->OpponentHasStaked());
    EXPECT_EQ(top->GetPlayerStake(), 10u);
    EXPECT_EQ(top->GetCurrentRaise(), 0u);
    EXPECT_EQ(top->GetPurse(), 90u);
    const std::uint32_t opponentStake = top->GetOpponentStake();
    EXPECT_TRUE(top->GetUpButton()->IsVisible());
    EXPECT_TRUE(top->GetLyingTop()->IsVisible());
    EXPECT_TRUE(top->GetPlayerPile()->IsVisible());
    EXPECT_TRUE(top->GetOpponentPile()->IsVisible());

    // The same boxes play again: no new opponent's box, its stake raised once more.
    Raise(1);
    HostSrand(9);
    ClickItem(top->GetPlayerPile());
    bench.Frame();
    EXPECT_EQ(top->GetOpponentBox(), 3);
    EXPECT_GT(top->GetOpponentStake(), opponentStake);
    EXPECT_EQ(top->GetPlayerStake(), 15u);
}

TEST_F(ToupiePuzzleTest, WinningAndLosingSpinsAndAGameToTheGoal) {
    // Won: the purse takes both stakes, both piles slide to the player's area, the goal ends the page.
    ASSERT_NE(Start(140), nullptr);
    ChooseBox(1);
    Raise(1);
    SeedWhere([](int a, int, int c) { return BoxOf(a) != 1 && BoxOf(c) == 1; });
    Launch();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(top->GetPurse(), 140u + top->GetOpponentStake());
    EXPECT_EQ(top->GetState(), CToupiePuzzle::kEndState);
    bench.Wait(300);
    // The motion's float steps may end a pixel short.
    EXPECT_NEAR(top->GetPlayerPile()->GetX(), 535 + (90 - top->GetPlayerPile()->GetWidth()) / 2, 1);
    EXPECT_NEAR(top->GetOpponentPile()->GetY(), 375 + (90 - top->GetOpponentPile()->GetHeight()) / 2, 1);
    EXPECT_TRUE(bench.RunUntil([&] { return bench.Puzzle() == nullptr; }, 2200));

    // Lost with everything staked: the purse is empty and the page ends.
    ASSERT_NE(Start(5), nullptr);
    ChooseBox(4);
    Raise(1);
    EXPECT_EQ(top->GetPurse(), 0u);
    SeedWhere([](int a, int, int) { return BoxOf(a) == 2; });
    Launch();
    ASSERT_TRUE(Settle());
    // A purse below one step at the spin always falls on the player's box.
    EXPECT_EQ(top->GetResultBox(), 4);
    EXPECT_EQ(top->GetPurse(), 5u + top->GetOpponentStake());

    // Lost: the stake is gone, the rest plays on. A purse can only run out at the start: a spin with
    // less than one step left always falls on the player's box.
    ASSERT_NE(Start(28), nullptr);
    ChooseBox(4);
    Raise(4);
    EXPECT_EQ(top->GetPurse(), 8u);
    SeedWhere([](int a, int, int c) { return BoxOf(a) == 2 && BoxOf(c) == 2; });
    Launch();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(top->GetResultBox(), 2);
    EXPECT_EQ(top->GetPurse(), 8u);
    EXPECT_EQ(top->GetState(), 0);
    bench.Wait(300);
    EXPECT_NEAR(top->GetPlayerPile()->GetX(), 18 + (90 - top->GetPlayerPile()->GetWidth()) / 2, 1);
    bench.Frames(2);
    EXPECT_EQ(top->GetState(), 1);
    ChooseBox(0);
    Raise(1);
    SeedWhere([](int a, int, int c) { return BoxOf(a) == 3 && BoxOf(c) == 3; });
    Launch();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(top->GetResultBox(), 0);
    EXPECT_EQ(top->GetPurse(), 8u + top->GetOpponentStake());
    top->SetFinished();
    bench.Frame();
    // No global written, the purse included.
    EXPECT_EQ(bench.Number("Bourse"), 28.0f);
    EXPECT_EQ(bench.Number("Sentinel"), 7.0f);
}

TEST_F(ToupiePuzzleTest, AHandPlaysOnWhileThePurseLasts) {
    ASSERT_NE(Start(100), nullptr);
    ChooseBox(2);
    Raise(1);
    SeedWhere([](int a, int, int c) { return BoxOf(a) == 0 && BoxOf(c) == 2; });
    Launch();
    ASSERT_TRUE(Settle());
    // Won below the goal: a new hand after the move.
    EXPECT_EQ(top->GetState(), 0);
    bench.Wait(300);
    bench.Frame();
    EXPECT_EQ(top->GetState(), 1);
    EXPECT_FALSE(top->GetPlayerPile()->IsVisible());
    EXPECT_EQ(top->GetOpponentStake(), 0u);
}

TEST_F(ToupiePuzzleTest, DiamondModeIsAlwaysLost) {
    ASSERT_NE(Start(40, true), nullptr);
    ChooseBox(3);
    ASSERT_EQ(top->GetState(), 2);
    EXPECT_TRUE(top->GetDiamond()->IsVisible());
    EXPECT_EQ(top->GetDiamond()->GetX(), CToupiePuzzle::BoxLeft(3));
    EXPECT_EQ(top->GetDiamond()->GetY(), 145);
    EXPECT_FALSE(top->GetUpButton()->IsVisible());
    EXPECT_TRUE(bench.HasSound("Diamant"));
    SeedWhere([](int a, int, int) { return BoxOf(a) == 0; });
    ClickItem(top->GetDiamond());
    bench.Frame();
    EXPECT_EQ(top->GetOpponentStake(), 500u);
    ClickItem(top->GetLyingTop());
    bench.Click(320, 300);
    ASSERT_EQ(top->GetState(), 6);
    ASSERT_TRUE(bench.RunUntil([&] { return top->GetState() == 8; }, 3000));
    EXPECT_EQ(top->GetResultBox(), 0);
    // The fall pause, then the stakes slide away and the end counts from after the move.
    bench.Wait(1960);
    EXPECT_EQ(top->GetState(), 8);
    ASSERT_TRUE(bench.RunUntil([&] { return top->GetState() == CToupiePuzzle::kEndState; }, 200));
    EXPECT_EQ(top->GetPurse(), 40u);
    bench.Wait(300);
    EXPECT_NEAR(top->GetDiamond()->GetX(), 18 + (90 - top->GetDiamond()->GetWidth()) / 2, 1);
    bench.Wait(1960);
    EXPECT_NE(bench.Puzzle(), nullptr);
    EXPECT_TRUE(bench.RunUntil([&] { return bench.Puzzle() == nullptr; }, 200));
    EXPECT_TRUE(bench.Bool("bDiamant"));
}

TEST_F(ToupiePuzzleTest, APurseTooSmallToStakeEndsThePage) {
    // Any purse below one step, a negative or unreadable one counting as 0, ends instead of waiting.
    for (float purse : {3.0f, 0.0f, -20.0f, 4.9f, 1e12f}) {
        SCOPED_TRACE(purse);
        ASSERT_NE(Start(purse), nullptr);
        EXPECT_EQ(top->GetState(), CToupiePuzzle::kEndState);
        EXPECT_TRUE(bench.RunUntil([&] { return bench.Puzzle() == nullptr; }, 2200));
        EXPECT_EQ(bench.Number("Bourse"), purse);
    }
    ASSERT_NE(Start(7.9f), nullptr);
    EXPECT_EQ(top->GetPurse(), 7u);
    EXPECT_EQ(top->GetState(), 1);
}

TEST_F(ToupiePuzzleTest, AShortAnimationInLongFramesStillEnds) {
    // 100 ms frames step a 66 ms animation by one or two frames, so its last frame can be skipped.
    ASSERT_NE(Start(100), nullptr);
    ChooseBox(1);
    Raise(1);
    SeedWhere([](int a, int, int c) { return BoxOf(a) == 4 && BoxOf(c) == 0; });
    ClickItem(top->GetPlayerPile(), 100);
    bench.Frame(100);
    ClickItem(top->GetLyingTop(), 100);
    bench.Click(320, 300, 100);
    ASSERT_EQ(top->GetState(), 6);
    ASSERT_TRUE(Settle(100));
    EXPECT_EQ(top->GetState(), 2);
    EXPECT_FALSE(top->GetFallingTop(0)->IsVisible());
    EXPECT_FALSE(top->GetFallingTop(0)->animating);
}

TEST_F(ToupiePuzzleTest, AMissingFileFailsCreate) {
    for (const char* file : {"Toupie3.spr", "Btn haut.spr", "Diamant.spr", "Table.jpg"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(bench.AddPuzzleData("Toupie"));
        bench.Remove(file);
        bench.SetNumber("Bourse", 100);
        EXPECT_FALSE(bench.Start("Toupie"));
        EXPECT_EQ(bench.Puzzle(), nullptr);
    }
}

} // namespace
