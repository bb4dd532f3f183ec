// The horse harness played through the game: the eight steps carried from the tray, tools put back
// or refused, the hover frame, the closing pieces, the final click on the head and the end of the
// page, and a Create that fails on each missing file.
#include "puzzles/cheval/ChevalPuzzle.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "game/core/Game.h"
#include "media/sound/SoundManager.h"
#include "puzzles/testing/PuzzleTestSupport.h"
#include "tools/puzzledata/PuzzleData.h"
#include "ui/items/SpriteItem.h"
#include "ui/items/TxtItem.h"

namespace {

struct Point {
    int x;
    int y;
};

// Each tool in placing order: its icon's centre in the tray, and a point on the horse where it goes.
struct StepCase {
    // The piece is named by placing order, so GetToolIcon and GetZone accept it directly; GetIcon
    // counts in tray order and would return another icon for the same number.
    CChevalPuzzle::Tool tool;
    Point icon;
    Point target;
    int overlay; // -1: none
    // Name the sound manager must know after the drop. The saddle and the hunting collar share
    // "Selle", so finding it after the fifth step does not by itself prove that a new sound
    // started.
    const char* sound;
};

// Rows follow the Tool enum, so row i is the tool accepted when GetStep() is i. The tests rely on
// that: they index row 4 for the hunting collar and treat rows 5 and 6 as the two buckles.
// Reordering rows breaks them.
const StepCase kSteps[] = {
    {CChevalPuzzle::kBrush, {493, 85}, {330, 290}, -1, "Brosse"},
    {CChevalPuzzle::kComb, {608, 28}, {596, 363}, -1, "Peigne"},
    {CChevalPuzzle::kSaddlePad, {493, 141}, {425, 312}, CChevalPuzzle::kSaddlePadOverlay, "Tapis"},
    {CChevalPuzzle::kSaddle, {551, 85}, {317, 273}, CChevalPuzzle::kHangingSaddleOverlay, "Selle"},
    {CChevalPuzzle::kHuntingCollar, {551, 28}, {204, 284}, CChevalPuzzle::kOpenCollarOverlay, "Selle"},
    {CChevalPuzzle::kCollarBuckle, {551, 141}, {155, 387}, CChevalPuzzle::kCollarBuckleOverlay, "Boucle"},
    {CChevalPuzzle::kSaddleBuckle, {493, 28}, {298, 414}, CChevalPuzzle::kSaddleBuckleOverlay, "BoucleSelle"},
    {CChevalPuzzle::kBridle, {608, 85}, {86, 103}, CChevalPuzzle::kBridleOverlay, "Bridon"},
};

// Installs the puzzle's data without starting the page, so a test can first count sound managers
// or take a file away. Tests that need a later step get there through PlaySteps.
class ChevalPuzzleTest : public CPuzzleTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(bench.AddPuzzleData("Cheval"));
        // A script number the puzzle has no business with; the full run reads it back as 7 after
        // the page is gone.
        bench.SetNumber("Sentinel", 7);
    }

    // Uses EXPECT because a gtest ASSERT cannot return from a function that has a result. A failed
    // start is therefore reported here, and callers that go on to use the pointer check it for
    // null themselves.
    CChevalPuzzle* Start() {
        EXPECT_TRUE(bench.Start("Cheval"));
        return bench.PuzzleAs<CChevalPuzzle>();
    }
    // The label record of a tool's icon.
    const CDragLabel* Label(CChevalPuzzle* horse, CChevalPuzzle::Tool tool) {
        // Goes from tool to icon to record index, then to that record's label. The result is null
        // while the icon has no label, as when it is being carried.
        return horse->GetRecord(static_cast<std::size_t>(horse->FindItem(horse->GetToolIcon(tool))))
            ->label.get();
    }
    // Carries the first `count` tools from a fresh page, with no wait in between. A caller that
    // clicks the horse after the saddle buckle has to let the closing pause pass first.
    void PlaySteps(int count) {
        for (int i = 0; i < count; ++i)
            bench.Carry(kSteps[i].icon.x, kSteps[i].icon.y, kSteps[i].target.x, kSteps[i].target.y);
    }
};

TEST_F(ChevalPuzzleTest, StartsAsTheHorsePageInTheLowResolutionMode) {
    CChevalPuzzle* horse = Start();
    ASSERT_NE(horse, nullptr);
    EXPECT_EQ(horse->GetName(), "Horse");
    EXPECT_EQ(bench->screenWidth, 640);
    EXPECT_EQ(bench->screenHeight, 480);
    // The background, eight hidden overlays, eight icons in the tray with their names below.
    ASSERT_EQ(horse->GetRecordCount(), 17u);
    EXPECT_EQ(horse->GetItem(0)->GetName(), "Background");
    for (int i = 1; i <= 8; ++i)
        EXPECT_FALSE(horse->GetItem(i)->IsVisible()) << i;
    // Records run background 0, overlays 1 to 8, then icons, so icon 0 is record 9 and icon 7 is
    // record 16.
    for (int i = 0; i < CChevalPuzzle::kToolCount; ++i) {
        const CSpriteItem* icon = horse->GetIcon(i);
        EXPECT_TRUE(icon->IsVisible());
        EXPECT_EQ(horse->FindItem(icon), 9 + i);
        ASSERT_NE(horse->GetRecord(9 + i)->label, nullptr);
        EXPECT_TRUE(horse->GetRecord(9 + i)->label->hoverOnly);
    }
    // Index 3 is the brush in tray order, although it is the first tool placed. Its cell centre is
    // x = 493 and half its width is 25, which puts the left edge at 468.
    EXPECT_EQ(horse->GetIcon(3)->GetX(), 493 - 25) << "the brush centred on its cell";
    EXPECT_EQ(horse->GetRecord(9 + 3)->label->text->GetText(), "Brush");
    // The brush may be dropped in eight separate areas of the horse, the comb in a single one.
    EXPECT_EQ(horse->GetZone(CChevalPuzzle::kBrush)->quads.size(), 8u);
    EXPECT_EQ(horse->GetZone(CChevalPuzzle::kComb)->quads.size(), 1u);
    EXPECT_TRUE(bench.HasSound("Music"));
    EXPECT_EQ(bench->soundManagers.count(bench.Sounds()), 1u);
}

TEST_F(ChevalPuzzleTest, TheEightToolsArePlacedInOrderAndTheHeadEndsThePage) {
    // Counted before the page starts, to be compared once the page has been deleted.
    const std::size_t managers = bench->soundManagers.size();
    CChevalPuzzle* horse = Start();
    ASSERT_NE(horse, nullptr);
    for (int i = 0; i < CChevalPuzzle::kToolCount; ++i) {
        const StepCase& s = kSteps[i];
        SCOPED_TRACE(s.sound);
        bench.Click(s.icon.x, s.icon.y);
        ASSERT_EQ(horse->GetHeldItem(), horse->GetToolIcon(s.tool));
        EXPECT_TRUE(bench.HasSound("Clic"));
        EXPECT_EQ(Label(horse, s.tool), nullptr) << "the label goes while the tool is carried";
        // The move gets a frame of its own before the click, so the carried icon has reached the
        // target when the drop is tested.
        bench.MoveMouse(s.target.x, s.target.y);
        bench.Frame();
        bench.Click(s.target.x, s.target.y);
        EXPECT_EQ(horse->GetStep(), i + 1);
        EXPECT_EQ(horse->GetHeldItem(), nullptr);
        EXPECT_FALSE(horse->GetToolIcon(s.tool)->IsVisible());
        if (s.overlay >= 0) {
            EXPECT_TRUE(horse->GetOverlay(s.overlay)->IsVisible());
        }
        EXPECT_TRUE(bench.HasSound(s.sound));
        // Steps 5 and 6 are the collar and saddle buckles. Looking after 400 ms and again after
        // 600 ms brackets the 500 ms pause: the open piece must still show at the first look, and
        // both it and the buckle must be gone at the second.
        if (i == 5 || i == 6) {
            // The buckle shows first; the closed piece replaces it and the open one 500 ms later.
            const int closed =
                i == 5 ? CChevalPuzzle::kClosedCollarOverlay : CChevalPuzzle::kClosedSaddleOverlay;
            const int open =
                i == 5 ? CChevalPuzzle::kOpenCollarOverlay : CChevalPuzzle::kHangingSaddleOverlay;
            EXPECT_FALSE(horse->GetOverlay(closed)->IsVisible());
            bench.Wait(400);
            EXPECT_FALSE(horse->GetOverlay(closed)->IsVisible());
            EXPECT_TRUE(horse->GetOverlay(open)->IsVisible());
            bench.Wait(200);
            EXPECT_TRUE(horse->GetOverlay(closed)->IsVisible());
            EXPECT_FALSE(horse->GetOverlay(open)->IsVisible());
            EXPECT_FALSE(horse->GetOverlay(s.overlay)->IsVisible());
        }
    }
    // A click beside the head does nothing; one on it ends the page 2000 ms later.
    bench.Click(300, 100);
    EXPECT_FALSE(horse->IsEnding());
    bench.Click(102, 185);
    EXPECT_TRUE(horse->IsEnding());
    // 1960 ms stays just short of the 2000 ms ending and the 80 ms frame below crosses it, for
    // 2040 in total.
    bench.Wait(1960);
    // Asserted before `horse` is used again, because the page is deleted when it ends. After the
    // next frame the pointer must not be followed.
    ASSERT_EQ(bench.Puzzle(), horse);
    EXPECT_FALSE(horse->IsFinished());
    bench.Frame(80);
    EXPECT_EQ(bench.Puzzle(), nullptr) << "finished and deleted";
    EXPECT_EQ(bench->screenWidth, 800);
    EXPECT_EQ(bench->lowResDepth, 0);
    EXPECT_EQ(bench->soundManagers.size(), managers) << "the puzzle's manager is gone, the decor's is back";
    EXPECT_EQ(bench.Number("Sentinel"), 7.0f);
}

// The expected hits and misses lie close together: at y = 185, x = 102 is on the head and x = 120
// is not; near y = 227, x = 23 is on it and x = 20 is not. A small shift of either shape therefore
// fails a case.
TEST_F(ChevalPuzzleTest, TheHeadIsItsPathOrItsMuzzle) {
    struct Case {
        Point click;
        bool head;
    };
    const Case cases[] = {
        {{102, 185}, true}, {{94, 144}, true},   {{105, 230}, true}, {{60, 228}, true},
        {{23, 226}, true},  {{120, 185}, false}, {{90, 160}, false}, {{20, 228}, false},
    };
    // The eight steps are played again for each click, since a hit leaves IsEnding() true and
    // would spoil the result of a following miss.
    for (const Case& c : cases) {
        CChevalPuzzle* horse = Start();
        ASSERT_NE(horse, nullptr);
        PlaySteps(CChevalPuzzle::kToolCount);
        ASSERT_EQ(horse->GetStep(), 8);
        // The saddle's closing pauses the puzzle's logic for 500 ms after its buckle.
        bench.Wait(600);
        bench.Click(c.click.x, c.click.y);
        EXPECT_EQ(horse->IsEnding(), c.head) << c.click.x << "," << c.click.y;
    }
}

TEST_F(ChevalPuzzleTest, BeforeTheLastStepTheHeadDoesNothing) {
    CChevalPuzzle* horse = Start();
    PlaySteps(7);
    // Outlasts the 500 ms closing pause, so the click below is refused for the missing bridle and
    // not because the logic is paused.
    bench.Wait(600);
    bench.Click(102, 185);
    EXPECT_FALSE(horse->IsEnding());
}

TEST_F(ChevalPuzzleTest, AToolPutBackOnItsCellReturnsInItsFirstFrameWithItsLabel) {
    CChevalPuzzle* horse = Start();
    CSpriteItem* comb = horse->GetToolIcon(CChevalPuzzle::kComb);
    // Kept from before the comb is lifted. It is later released at (600, 30), away from the cell's
    // centre at (608, 28), so equal coordinates prove that it went back to its place and did not
    // stay under the mouse.
    const int x = comb->GetX();
    const int y = comb->GetY();
    bench.Click(608, 28);
    ASSERT_EQ(horse->GetHeldItem(), comb);
    // Over its own cell it shows its second frame.
    bench.MoveMouse(600, 30);
    bench.Frame();
    EXPECT_EQ(comb->frame, 1);
    // A wrong tool cannot be put on the horse: released over the body, it stays in hand.
    bench.Click(330, 290);
    // (330, 290) is the brush's target and step 0 wants the brush, so the comb is refused there
    // and the step does not move.
    EXPECT_EQ(horse->GetHeldItem(), comb);
    EXPECT_EQ(comb->frame, 0) << "off every quad";
    EXPECT_EQ(horse->GetStep(), 0);
    bench.Click(600, 30);
    EXPECT_EQ(horse->GetHeldItem(), nullptr);
    EXPECT_EQ(comb->GetX(), x);
    EXPECT_EQ(comb->GetY(), y);
    EXPECT_EQ(comb->frame, 0);
    EXPECT_TRUE(comb->IsVisible());
    ASSERT_NE(Label(horse, CChevalPuzzle::kComb), nullptr);
    // The label was dropped when the comb was taken, so placement, margin and text are checked on
    // the one it has after its return.
    EXPECT_EQ(Label(horse, CChevalPuzzle::kComb)->placement, 4);
    EXPECT_EQ(Label(horse, CChevalPuzzle::kComb)->margin, 5);
    EXPECT_EQ(Label(horse, CChevalPuzzle::kComb)->text->GetText(), "Comb");
    EXPECT_EQ(horse->GetStep(), 0);
}

TEST_F(ChevalPuzzleTest, ACarriedToolShowsItsSecondFrameOverItsTarget) {
    CChevalPuzzle* horse = Start();
    CSpriteItem* brush = horse->GetToolIcon(CChevalPuzzle::kBrush);
    bench.Click(493, 85);
    bench.MoveMouse(330, 290);
    bench.Frame();
    EXPECT_EQ(brush->frame, 1);
    // A point away from the horse and the tray, where the frame must fall back to 0.
    bench.MoveMouse(20, 20);
    bench.Frame();
    EXPECT_EQ(brush->frame, 0);
}

TEST_F(ChevalPuzzleTest, TheStrapSoundOfStepFourIsTheSaddleSoundWhileThatStillPlays) {
    CChevalPuzzle* horse = Start();
    PlaySteps(4);
    ASSERT_EQ(horse->GetStep(), 4);
    // Fetched while the saddle's sound is still playing, as no wait follows the fourth step. The
    // lookup after the fifth step must give this same object.
    CSound* saddle = bench.Sounds()->FindSound("Selle");
    ASSERT_NE(saddle, nullptr);
    bench.Carry(kSteps[4].icon.x, kSteps[4].icon.y, kSteps[4].target.x, kSteps[4].target.y);
    ASSERT_EQ(horse->GetStep(), 5);
    EXPECT_EQ(bench.Sounds()->FindSound("Selle"), saddle) << "the saddle's sound played again";
}

TEST_F(ChevalPuzzleTest, EachMissingFileFailsCreateAndLeavesNothingBehind) {
    const PuzzleDataTable* table = FindPuzzleDataTable("Cheval");
    ASSERT_NE(table, nullptr);
    // Pictures and sprites from the data table are tried one at a time; sound files are not in
    // this list.
    std::vector<std::string> files;
    for (const PuzzlePicture& picture : table->pictures)
        files.push_back(picture.file);
    for (const PuzzleSprite& sprite : table->sprites)
        files.push_back(sprite.file);
    // Hidden beforehand, so that a failed start which left the cursor showing would be noticed.
    bench->ShowCursor(false);
    const std::size_t managers = bench->soundManagers.size();
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        PuzzleDataFile file;
        // The bytes are built before the file is removed and added back at the end of the round,
        // so one file is missing at a time.
        ASSERT_TRUE(BuildPuzzleDataFile(*table, name, &file, nullptr));
        bench.Remove(name);
        EXPECT_FALSE(bench.Start("Cheval"));
        EXPECT_EQ(bench->soundManagers.size(), managers) << "only the decor's, made again";
        EXPECT_EQ(bench->lowResDepth, 0);
        EXPECT_FALSE(bench->input.cursorVisible) << "the cursor flag is given back";
        bench.Add(name, file.bytes);
    }
    // With the files back, a normal start must still work after the whole run of failures.
    EXPECT_TRUE(bench.Start("Cheval"));
}

} // namespace
