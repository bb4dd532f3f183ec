// The orangery played through the game: the twenty-seven plants placed by clicks solve it and the
// page ends two seconds later while plants still move; fixed pots, full pots and the wrong stock
// refuse; pot frames keep their style; no global written; a missing file fails Create.
#include "puzzles/oranger/OrangerPuzzle.h"

#include <gtest/gtest.h>

#include "puzzles/testing/PuzzleTestSupport.h"
#include "ui/items/SpriteItem.h"
#include "ui/items/TxtItem.h"

namespace {

// The centres of the three stocks, by kind 1 to 3.
const int kStockX[3] = {281, 362, 321};
constexpr int kStockY = 415;

class OrangerPuzzleTest : public CPuzzleTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(bench.AddPuzzleData("Oranger"));
        bench.SetNumber("Sentinel", 7);
    }
    COrangerPuzzle* Start() {
        EXPECT_TRUE(bench.Start("Oranger"));
        garden = bench.PuzzleAs<COrangerPuzzle>();
        return garden;
    }
    void ClickPot(int pot) {
        int x = 0;
        int y = 0;
        COrangerPuzzle::PotCentre(pot, x, y);
        bench.Click(x, y);
    }
    void ClickStock(int kind) { bench.Click(kStockX[kind - 1], kStockY); }
    // Plants every empty pot with its right kind from the stocks.
    void PlantAll() {
        for (int pot = 0; pot < COrangerPuzzle::kPotCount; ++pot) {
            if (COrangerPuzzle::IsFixedPot(pot))
                continue;
            ClickStock(pot % 3 + 1);
            ASSERT_TRUE(garden->IsCarrying()) << pot;
            ClickPot(pot);
            ASSERT_FALSE(garden->IsCarrying()) << pot;
        }
    }
    const CDragLabel* Label(CItem* item) {
        return garden->GetRecord(static_cast<std::size_t>(garden->FindItem(item)))->label.get();
    }

    COrangerPuzzle* garden = nullptr;
};

TEST_F(OrangerPuzzleTest, StartsWithThreeFixedPlantsAndFullStocks) {
    ASSERT_NE(Start(), nullptr);
    EXPECT_EQ(garden->GetName(), "Oranger");
    // Background, thirty pots, three stocks, the hand.
    ASSERT_EQ(garden->GetRecordCount(), 35u);
    EXPECT_EQ(garden->GetItem(34), garden->GetHand());
    EXPECT_FALSE(garden->GetHand()->IsVisible());
    for (int kind = 0; kind < 3; ++kind) {
        EXPECT_EQ(garden->GetStock(kind), 9u);
        ASSERT_NE(Label(garden->GetStockArea(kind)), nullptr);
        EXPECT_EQ(Label(garden->GetStockArea(kind))->text->GetText(), "9");
        EXPECT_TRUE(Label(garden->GetStockArea(kind))->hoverOnly);
    }
    EXPECT_EQ(garden->GetPot(3)->frame, 3);
    EXPECT_EQ(garden->GetPot(13)->frame, 4);
    EXPECT_EQ(garden->GetPot(23)->frame, 6);
    EXPECT_EQ(garden->GetPot(0)->frame, 1);
    EXPECT_EQ(garden->GetPot(6)->frame, 0);
    EXPECT_EQ(Label(garden->GetPot(3))->text->GetText(), "Orange tree");
    EXPECT_EQ(Label(garden->GetPot(0))->text->GetText(), "Empty pot");
    EXPECT_EQ(Label(garden->GetPot(0))->placement, 5);
    EXPECT_EQ(Label(garden->GetPot(23))->placement, 2);
    int x = 0;
    int y = 0;
    COrangerPuzzle::PotCentre(14, x, y);
    EXPECT_EQ(garden->GetPot(14)->GetX() + garden->GetPot(14)->GetWidth() / 2, x);
    EXPECT_EQ(garden->GetPot(14)->GetY() + garden->GetPot(14)->GetHeight() / 2, y);
    EXPECT_TRUE(bench.HasSound("Music"));
}

TEST_F(OrangerPuzzleTest, FramesKeepThePotsStyleAndTheKind) {
    ASSERT_NE(Start(), nullptr);
    // A kind-2 plant into an empty pot of style 1 gives frame 5; taken out, the pot is back to 1.
    ClickStock(2);
    EXPECT_EQ(garden->GetHand()->frame, 4);
    EXPECT_TRUE(garden->GetHand()->IsVisible());
    EXPECT_EQ(garden->GetStock(1), 8u);
    EXPECT_EQ(Label(garden->GetStockArea(1))->text->GetText(), "8");
    EXPECT_TRUE(bench.HasSound("Prendre"));
    // The hand follows the mouse.
    bench.MoveMouse(300, 250);
    bench.Frame();
    EXPECT_EQ(garden->GetHand()->GetX(), 290);
    ClickPot(0);
    EXPECT_EQ(garden->GetPot(0)->frame, 5);
    EXPECT_FALSE(garden->GetHand()->IsVisible());
    EXPECT_EQ(Label(garden->GetPot(0))->text->GetText(), "Lemon tree");
    EXPECT_TRUE(bench.HasSound("Poser"));
    ClickPot(0);
    EXPECT_TRUE(garden->IsCarrying());
    EXPECT_EQ(garden->GetHand()->frame, 4);
    EXPECT_EQ(garden->GetPot(0)->frame, 1);
    EXPECT_EQ(Label(garden->GetPot(0))->text->GetText(), "Empty pot");
    // Into a style-0 pot: frame 4.
    ClickPot(6);
    EXPECT_EQ(garden->GetPot(6)->frame, 4);
}

TEST_F(OrangerPuzzleTest, RefusedTakesAndDrops) {
    ASSERT_NE(Start(), nullptr);
    // Fixed pots never give, an empty pot gives nothing.
    for (int pot : {3, 13, 23, 6}) {
        ClickPot(pot);
        EXPECT_FALSE(garden->IsCarrying()) << pot;
    }
    EXPECT_EQ(garden->GetPot(3)->frame, 3);
    // A planted pot takes no plant; the wrong stock ignores it; elsewhere it stays in the hand.
    ClickStock(1);
    ASSERT_TRUE(garden->IsCarrying());
    ClickPot(13);
    EXPECT_TRUE(garden->IsCarrying());
    ClickStock(2);
    EXPECT_TRUE(garden->IsCarrying());
    EXPECT_EQ(garden->GetStock(1), 9u);
    bench.Click(320, 240);
    EXPECT_TRUE(garden->IsCarrying());
    // Its own stock takes it back.
    ClickStock(1);
    EXPECT_FALSE(garden->IsCarrying());
    EXPECT_EQ(garden->GetStock(0), 9u);
    // An empty stock gives nothing.
    for (int i = 0; i < 9; ++i) {
        ClickStock(3);
        ClickPot(i == 0 ? 0 : i + 3);
    }
    EXPECT_EQ(garden->GetStock(2), 0u);
    ClickStock(3);
    EXPECT_FALSE(garden->IsCarrying());
}

TEST_F(OrangerPuzzleTest, TwentySevenPlantsSolveItAndThePageEndsTwoSecondsLater) {
    ASSERT_NE(Start(), nullptr);
    PlantAll();
    ASSERT_TRUE(garden->IsEnding());
    EXPECT_EQ(garden->GetLastTime(), -1);
    // Plants can still be moved while the end counts down; it ends all the same.
    ClickPot(0);
    EXPECT_TRUE(garden->IsCarrying());
    bench.MoveMouse(200, 200);
    bench.Wait(1840);
    EXPECT_NE(bench.Puzzle(), nullptr);
    EXPECT_TRUE(bench.RunUntil([&] { return bench.Puzzle() == nullptr; }, 400));
    EXPECT_EQ(bench.Number("Sentinel"), 7.0f);
}

TEST_F(OrangerPuzzleTest, AWrongOrderIsNoSolution) {
    ASSERT_NE(Start(), nullptr);
    // Pots 0 and 1 swapped: every pot planted, but not in order.
    for (int pot = 0; pot < COrangerPuzzle::kPotCount; ++pot) {
        if (COrangerPuzzle::IsFixedPot(pot))
            continue;
        const int kind = pot == 0 ? 2 : pot == 1 ? 1 : pot % 3 + 1;
        ClickStock(kind);
        ClickPot(pot);
    }
    EXPECT_FALSE(garden->IsEnding());
    // Putting them right runs the test again, at the last plant.
    ClickPot(0);
    ClickStock(2);
    EXPECT_EQ(garden->GetStock(1), 1u);
    ClickPot(1);
    ClickPot(0);
    EXPECT_FALSE(garden->IsEnding());
    ClickStock(2);
    ClickPot(1);
    EXPECT_TRUE(garden->IsEnding());
}

TEST_F(OrangerPuzzleTest, AMissingFileFailsCreate) {
    for (const char* file : {"Arbuste.spr", "Fond - Oranger.jpg"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(bench.AddPuzzleData("Oranger"));
        bench.Remove(file);
        EXPECT_FALSE(bench.Start("Oranger"));
        EXPECT_EQ(bench.Puzzle(), nullptr);
    }
}

} // namespace
