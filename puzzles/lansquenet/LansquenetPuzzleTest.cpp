// The card game played through the game: games to the target and to no gold with the result kept in
// a quick save, the computer players' bets, deals without pairs, the sure draws, the bet buttons'
// limits, a release on the pile with nothing bet, the hints, and the cyclic pick of a card.
#include "puzzles/lansquenet/LansquenetPuzzle.h"

#include <gtest/gtest.h>

#include "game/core/PuzzleRegistry.h"
#include "host/CRuntime.h"
#include "puzzles/PuzzleRegistration.h"
#include "puzzles/PuzzleStarter.h"
#include "puzzles/testing/PuzzleTestSupport.h"
#include "ui/items/SpriteItem.h"
#include "ui/items/TxtItem.h"

namespace {

constexpr int kSeat3X = 573;
constexpr int kSeat3Y = 415;
constexpr int kPileX = 320;
constexpr int kPileY = 355;
constexpr int kUpX = 512;
constexpr int kUpY = 410;
constexpr int kDownX = 512;
constexpr int kDownY = 435;
constexpr int kDeckX = 380;
constexpr int kDeckY = 60;

bool Pairs(int a, int b) {
    return (a ^ 1) == b;
}

class LansquenetPuzzleTest : public CPuzzleTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(bench.AddPuzzleData("Lansquenet"));
        bench.SetNumber("bWinLQ", 5);
    }
    // The game with little gold: the same page created with 10 gold.
    void StartPoor() {
        RegisterPuzzleFactory("Lansquenet",
                              PuzzleStarter<CLansquenetPuzzle>(10u, 1050u, 5u, 100, 50, 1000, 200));
        Start();
        RegisterPuzzles();
    }
    CLansquenetPuzzle* Start(unsigned seed = 1) {
        EXPECT_TRUE(bench.Start("Lansquenet"));
        HostSrand(seed);
        cards = bench.PuzzleAs<CLansquenetPuzzle>();
        return cards;
    }
    // Frames until the state's logic runs (its wait is over).
    bool Reach(int state, int maxMs = 2000) {
        return bench.RunUntil([&] { return cards->GetState() == state && cards->GetWaitMs() <= 0; }, maxMs);
    }
    // Waits for the deal and opens the betting.
    void Open() {
        ASSERT_TRUE(Reach(4));
        bench.Click(kSeat3X, kSeat3Y);
        ASSERT_EQ(cards->GetState(), 5);
    }
    void Up(int times) {
        for (int i = 0; i < times; ++i)
            bench.Click(kUpX, kUpY);
    }
    // Bets, draws a card and waits until it is settled: betting again, a new deal, or the end.
    void Turn(int steps) {
        Up(steps);
        bench.Click(kPileX, kPileY);
        ASSERT_TRUE(Reach(9));
        bench.Click(kDeckX, kDeckY);
        ASSERT_EQ(cards->GetState(), 10);
        bench.Frame();
        ASSERT_EQ(cards->GetState(), 11);
        drawn = cards->GetDrawnCard();
        drawsInDeal = cards->GetDrawCount();
        betInDeal = cards->GetBet(3);
        ASSERT_TRUE(bench.RunUntil(
            [&] {
                return !bench.Puzzle() || cards->GetState() == 5 || cards->GetState() == 4 ||
                       cards->GetState() == CLansquenetPuzzle::kEndState;
            },
            5000));
    }
    // Plays turns of `steps` until the game ends; whether it did.
    bool PlayToTheEnd(int steps) {
        for (int turn = 0; turn < 500 && bench.Puzzle(); ++turn) {
            if (cards->GetState() == 4 || cards->GetState() < 4)
                Open();
            if (!bench.Puzzle() || cards->GetState() == CLansquenetPuzzle::kEndState)
                break;
            const int affordable = static_cast<int>(cards->GetGold() / 5);
            Turn(steps < affordable ? steps : affordable);
        }
        return bench.RunUntil([&] { return bench.Puzzle() == nullptr; }, 400);
    }

    CLansquenetPuzzle* cards = nullptr;
    int drawn = -1;
    std::uint32_t drawsInDeal = 0;
    std::uint32_t betInDeal = 0;
};

TEST_F(LansquenetPuzzleTest, AGamePlayedToTheTargetIsWon) {
    ASSERT_NE(Start(), nullptr);
    EXPECT_EQ(cards->GetName(), "Lansquenet");
    EXPECT_FALSE(cards->GetLabelBox());
    EXPECT_EQ(cards->GetGold(), 1000u);
    ASSERT_TRUE(PlayToTheEnd(10));
    EXPECT_EQ(bench.Number("bWinLQ"), 1.0f);
    ASSERT_TRUE(bench.QuickSaveReadBack());
    EXPECT_EQ(bench.Number("bWinLQ"), 1.0f);
}

TEST_F(LansquenetPuzzleTest, AGameWithLittleGoldPlayedToNothingIsLost) {
    StartPoor();
    ASSERT_NE(cards, nullptr);
    EXPECT_EQ(cards->GetGold(), 10u);
    ASSERT_TRUE(PlayToTheEnd(10));
    EXPECT_EQ(bench.Number("bWinLQ"), 0.0f);
    ASSERT_TRUE(bench.QuickSaveReadBack());
    EXPECT_EQ(bench.Number("bWinLQ"), 0.0f);
}

TEST_F(LansquenetPuzzleTest, TheOthersBetByTheTableInARandomOrder) {
    struct Case {
        std::uint32_t turnBet;
        int order;
        std::uint32_t bets[3];
    };
    const Case cases[] = {
        {5, 0, {5, 5, 10}},
        {5, 5, {10, 5, 5}},
        {25, 1, {10, 30, 15}},
        {40, 2, {20, 15, 50}},
        {45, 3, {25, 60, 15}},
        {50, 4, {70, 20, 25}},
        {50, 5, {70, 25, 20}},
        {35, 0, {15, 20, 40}},
        // Between rows: the largest row not above; below the first: the first.
        {12, 0, {5, 5, 15}},
        {3, 0, {5, 5, 10}},
        {55, 0, {20, 25, 70}},
    };
    for (const Case& c : cases) {
        std::uint32_t out[3] = {};
        CLansquenetPuzzle::OthersBets(c.turnBet, c.order, out);
        EXPECT_EQ(out[0], c.bets[0]) << c.turnBet << " " << c.order;
        EXPECT_EQ(out[1], c.bets[1]) << c.turnBet << " " << c.order;
        EXPECT_EQ(out[2], c.bets[2]) << c.turnBet << " " << c.order;
    }

    // In play: a bet of 5 puts 25 in the pot, the columns in the order of the drawn number.
    ASSERT_NE(Start(), nullptr);
    Open();
    Up(1);
    EXPECT_EQ(cards->GetGold(), 995u);
    HostSrand(3);
    const int order = HostRand() * 6 / (HOST_RAND_MAX + 1);
    HostSrand(3);
    bench.Click(kPileX, kPileY);
    EXPECT_EQ(cards->GetState(), 6);
    std::uint32_t expected[3] = {};
    CLansquenetPuzzle::OthersBets(5, order, expected);
    for (int seat = 0; seat < 3; ++seat)
        EXPECT_EQ(cards->GetBet(seat), expected[seat]) << seat;
    EXPECT_EQ(cards->GetPot(), 25u);
    EXPECT_EQ(cards->GetTurnBet(), 0u);
    ASSERT_TRUE(bench.RunUntil([&] { return cards->GetState() == 9; }, 1000));
    for (int seat = 0; seat < 3; ++seat) {
        EXPECT_TRUE(cards->GetPile(seat)->IsVisible());
        const CDragLabel* label =
            cards->GetRecord(static_cast<std::size_t>(cards->FindItem(cards->GetPile(seat))))->label.get();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text->GetText(), std::to_string(expected[seat]));
    }
}

TEST_F(LansquenetPuzzleTest, DealtCardsNeverPair) {
    for (unsigned seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE(seed);
        ASSERT_NE(Start(seed), nullptr);
        ASSERT_TRUE(Reach(4));
        for (int a = 0; a < 4; ++a) {
            EXPECT_TRUE(cards->GetCard(a)->IsVisible());
            EXPECT_EQ(cards->GetCard(a)->frame, cards->GetSeatCard(a));
            EXPECT_TRUE(cards->IsUsed(cards->GetSeatCard(a)));
            for (int b = a + 1; b < 4; ++b) {
                EXPECT_NE(cards->GetSeatCard(a), cards->GetSeatCard(b));
                EXPECT_FALSE(Pairs(cards->GetSeatCard(a), cards->GetSeatCard(b)));
            }
        }
    }
}

TEST_F(LansquenetPuzzleTest, TheSixthDrawAndADrawOnceHundredFiftyIsBetPairWithThePlayer) {
    bool sixth = false;
    bool sure = false;
    for (unsigned seed = 1; seed <= 60 && !(sixth && sure); ++seed) {
        // Bets of 5 until a sixth draw, or of 50 until the bet reaches 150.
        for (int steps : {1, 10}) {
            ASSERT_NE(Start(seed), nullptr);
            Open();
            for (int turn = 0; turn < 6 && cards->GetState() == 5; ++turn) {
                Turn(steps);
                const bool forced = drawsInDeal == 6 || betInDeal >= 150;
                if (forced) {
                    EXPECT_EQ(drawn, cards->GetSeatCard(3) ^ 1) << seed;
                    EXPECT_TRUE(cards->GetState() == 4 || cards->GetState() < 4 ||
                                cards->GetState() == CLansquenetPuzzle::kEndState);
                    (steps == 1 ? sixth : sure) = true;
                }
            }
        }
    }
    EXPECT_TRUE(sixth);
    EXPECT_TRUE(sure);
}

TEST_F(LansquenetPuzzleTest, TheBetButtonsLimitsAndTheEmptyBet) {
    ASSERT_NE(Start(), nullptr);
    Open();
    // Nothing bet: the pile does not end the betting, the down button does nothing.
    bench.Click(kPileX, kPileY);
    EXPECT_EQ(cards->GetState(), 5);
    bench.Click(kDownX, kDownY);
    EXPECT_EQ(cards->GetGold(), 1000u);
    // Up to 50 in a turn.
    Up(12);
    EXPECT_EQ(cards->GetTurnBet(), 50u);
    EXPECT_EQ(cards->GetBet(3), 50u);
    EXPECT_EQ(cards->GetGold(), 950u);
    bench.Click(kDownX, kDownY);
    EXPECT_EQ(cards->GetTurnBet(), 45u);
    EXPECT_EQ(cards->GetGold(), 955u);
    const CDragLabel* seat =
        cards->GetRecord(static_cast<std::size_t>(cards->FindItem(cards->GetSeat(3))))->label.get();
    ASSERT_NE(seat, nullptr);
    EXPECT_EQ(seat->text->GetText(), "955");
    // Under the mouse a button shows its second frame; the bet prompt shows over the pile.
    bench.MoveMouse(kUpX, kUpY);
    bench.Frame();
    EXPECT_EQ(cards->GetUpButton()->frame, 1);
    bench.MoveMouse(kPileX, kPileY);
    bench.Frame();
    EXPECT_TRUE(cards->GetBetPrompt()->IsVisible());
    EXPECT_EQ(cards->GetUpButton()->frame, 0);

    // With less gold than a step the up button does nothing.
    StartPoor();
    ASSERT_NE(cards, nullptr);
    Open();
    Up(3);
    EXPECT_EQ(cards->GetGold(), 0u);
    EXPECT_EQ(cards->GetTurnBet(), 10u);
}

TEST_F(LansquenetPuzzleTest, TheHintNamesThePartnerOfTheCardUnderTheMouse) {
    ASSERT_NE(Start(), nullptr);
    Open();
    CSpriteItem* card = cards->GetCard(3);
    bench.MoveMouse(card->GetX() + 5, card->GetY() + 5);
    bench.Frame();
    EXPECT_TRUE(cards->GetHintText(3)->IsVisible());
    EXPECT_FALSE(cards->GetHintText(0)->IsVisible());
    const std::string partner =
        CDragDropPuzzle::GetText(504 + static_cast<std::uint32_t>(cards->GetSeatCard(3) ^ 1));
    EXPECT_EQ(cards->GetHintText(3)->GetText(), "Pairs with: " + partner);
    const CDragLabel* label = cards->GetRecord(static_cast<std::size_t>(cards->FindItem(card)))->label.get();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->hoverOnly);
    EXPECT_EQ(label->placement, 10);
    bench.MoveMouse(10, 240);
    bench.Frame();
    EXPECT_FALSE(cards->GetHintText(3)->IsVisible());
}

TEST_F(LansquenetPuzzleTest, TheCyclicPickCountsUnusedCards) {
    bool none[52] = {};
    bool some[52] = {};
    some[0] = some[1] = some[51] = true;
    bool all[52];
    for (bool& used : all)
        used = true;
    struct Case {
        const bool (*used)[52];
        int n;
        int card;
    };
    const Case cases[] = {
        {&none, 0, 0},  {&none, 51, 51}, {&none, 52, 0}, {&some, 0, 2}, {&some, 48, 50},
        {&some, 49, 2}, {&some, 51, 4},  {&some, 52, 5}, {&all, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLansquenetPuzzle::PickCard(c.n, *c.used), c.card) << c.n;
    EXPECT_EQ(CLansquenetPuzzle::PickOf(0), 0);
    EXPECT_EQ(CLansquenetPuzzle::PickOf(16384), 26);
    EXPECT_EQ(CLansquenetPuzzle::PickOf(32766), 51);
}

TEST_F(LansquenetPuzzleTest, AMissingFileFailsCreate) {
    for (const char* file : {"Cartes.spr", "Tas.spr", "Btn bas.spr", "Tapis vert.jpg"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(bench.AddPuzzleData("Lansquenet"));
        bench.Remove(file);
        EXPECT_FALSE(bench.Start("Lansquenet"));
        EXPECT_EQ(bench.Puzzle(), nullptr);
    }
}

} // namespace
