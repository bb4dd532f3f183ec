/*
 * Plays the code wheels with simulated clicks and reads the rows back through GetRow and IsSolved.
 * The fixture starts the page before each test, and its helpers aim at the middle of a wheel or
 * button from the row's own coordinates. Entering a number means turning wheels from where they
 * stand, so the tests count on a wrong number sending them back to 0.
 */
#include "puzzles/decodage/DecodagePuzzle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/sound/Sound.h"
#include "puzzles/testing/PuzzleTestSupport.h"
#include "tools/puzzledata/PuzzleData.h"

namespace {

// A separate copy of the page's codes; the two tables have to be changed together, along with the
// numbers written into the tests.
constexpr int kCodes[CDecodagePuzzle::kRowCount] = {16, 21, 24, 28, 7};

class DecodageTest : public CPuzzleTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(bench.AddPuzzleData("Decriptage"));
        ASSERT_TRUE(bench.Start("Decriptage"));
        ASSERT_NE(Page(), nullptr);
    }
    // Asked of the bench at each use and not kept, because the page is gone once it ends and the
    // result is then null.
    CDecodagePuzzle* Page() { return bench.PuzzleAs<CDecodagePuzzle>(); }

    // An offset of 13, 27 is the middle of the 26 by 55 wheel. Each click adds one to the digit,
    // and ten would bring it round to where it was.
    void ClickTens(int row, int times = 1) {
        const CDecodagePuzzle::Row& r = Page()->GetRow(row);
        for (int i = 0; i < times; ++i)
            bench.Click(r.tensX + 13, r.top + 27);
    }
    void ClickUnits(int row, int times = 1) {
        const CDecodagePuzzle::Row& r = Page()->GetRow(row);
        for (int i = 0; i < times; ++i)
            bench.Click(r.unitsX + 13, r.top + 27);
    }
    void ClickSet(int row) {
        const CDecodagePuzzle::Row& r = Page()->GetRow(row);
        bench.Click(r.buttonX + 12, r.buttonY + 18);
    }
    // Correct only with both wheels at 0. For 28 it makes two tens clicks and eight units clicks,
    // then sets.
    void Enter(int row, int value) {
        ClickTens(row, value / 10);
        ClickUnits(row, value % 10);
        ClickSet(row);
    }
};

TEST_F(DecodageTest, SetAttempts) {
    struct Attempt {
        int row;
        int value;
        bool solved;
    };
    // 61, 70 and 12 are right codes with their digits swapped, which would pass if the wheels were
    // mixed up. Setting 0 without turning anything must also count as wrong.
    const Attempt attempts[] = {
        {0, 61, false}, {0, 16, true}, {4, 70, false}, {4, 7, true},  {1, 12, false},
        {1, 0, false},  {1, 21, true}, {3, 29, false}, {3, 28, true},
    };
    for (const Attempt& a : attempts) {
        SCOPED_TRACE(std::to_string(a.row) + ": " + std::to_string(a.value));
        Enter(a.row, a.value);
        const CDecodagePuzzle::Row& row = Page()->GetRow(a.row);
        EXPECT_EQ(Page()->IsSolved(a.row), a.solved);
        // A wrong number sends both wheels and the value back to 0; a right one keeps them.
        EXPECT_EQ(row.tens, a.solved ? a.value / 10 : 0);
        EXPECT_EQ(row.units, a.solved ? a.value % 10 : 0);
        EXPECT_EQ(row.valueSet, a.solved ? a.value : 0);
    }
    EXPECT_FALSE(Page()->IsSolved(2));
    EXPECT_FALSE(Page()->IsFinishing());
}

TEST_F(DecodageTest, PressesOnTheEdgesDoNothing) {
    const CDecodagePuzzle::Row& r = Page()->GetRow(2);
    const struct {
        int x;
        int y;
    } edges[] = {{r.tensX, r.top + 10},      {r.tensX + 26, r.top + 10},     {r.tensX + 10, r.top},
                 {r.tensX + 10, r.top + 55}, {r.unitsX, r.top + 10},         {r.unitsX + 10, r.top + 55},
                 {r.buttonX, r.buttonY + 5}, {r.buttonX + 24, r.buttonY + 5}};
    // Starts from 3 so that any stray effect shows: a turn would give 4, and a press of the set
    // button would send 30 against the code 24 and reset the wheel to 0.
    ClickTens(2, 3);
    for (const auto& edge : edges) {
        bench.Click(edge.x, edge.y);
        EXPECT_EQ(Page()->GetRow(2).tens, 3) << edge.x << "," << edge.y;
        EXPECT_EQ(Page()->GetRow(2).units, 0) << edge.x << "," << edge.y;
    }
    // Just inside.
    bench.Click(r.tensX + 1, r.top + 1);
    EXPECT_EQ(Page()->GetRow(2).tens, 4);
    // The last column and row inside a 26 by 55 wheel.
    bench.Click(r.unitsX + 25, r.top + 54);
    EXPECT_EQ(Page()->GetRow(2).units, 1);
}

TEST_F(DecodageTest, ASolvedRowClicksWithoutTurning) {
    Enter(0, 16);
    ASSERT_TRUE(Page()->IsSolved(0));
    // Silences the click left over from entering the number, so that a playing sound below can
    // come only from the new presses.
    bench.Sounds()->StopSound("Clic");
    ClickTens(0);
    ClickUnits(0, 2);
    // Had the wheels turned, they would stand at 2 and 8.
    EXPECT_EQ(Page()->GetRow(0).tens, 1);
    EXPECT_EQ(Page()->GetRow(0).units, 6);
    CSound* clic = bench.Sounds()->FindSound("Clic");
    ASSERT_NE(clic, nullptr);
    EXPECT_TRUE(clic->IsPlaying());
    // Its set button is gone.
    ClickSet(0);
    EXPECT_EQ(Page()->GetRow(0).valueSet, 16);
}

TEST_F(DecodageTest, ThePressedLookLastsOneFrame) {
    const CDecodagePuzzle::Row& r = Page()->GetRow(1);
    // A point of the button beside its label.
    const int x = r.buttonX + 2;
    const int y = r.buttonY + 3;
    bench.Frame();
    const std::uint16_t up = bench.game.Pixel(x, y);
    bench.MoveMouse(x, y);
    // Row 1 stands at 0 and its code is 21, so this is a wrong number; the button shows pressed
    // all the same.
    bench.SetButton(true);
    bench.Frame();
    EXPECT_NE(bench.game.Pixel(x, y), up);
    // Draw has already cleared the field within the same frame, which leaves the changed pixel as
    // the evidence of the press.
    EXPECT_EQ(Page()->GetLastRowSet(), -1);
    bench.SetButton(false);
    bench.Frame();
    EXPECT_EQ(bench.game.Pixel(x, y), up);
}

TEST_F(DecodageTest, ThePageEndsTwoSecondsAfterTheFifthRowInAnyOrder) {
    for (int row : {3, 0, 4, 2, 1})
        Enter(row, kCodes[row]);
    // Gives the page an Update after the last set, where it finds the five rows solved.
    bench.Frame();
    ASSERT_TRUE(Page()->IsFinishing());
    // Input is no longer taken.
    ClickTens(0);
    EXPECT_EQ(Page()->GetRow(0).tens, 1);
    // Stays under the 2000 ms countdown, then up to 400 ms more are allowed for the page to go.
    bench.Wait(1800);
    EXPECT_NE(Page(), nullptr);
    EXPECT_TRUE(bench.RunUntil([&] { return !Page(); }, 400));
    EXPECT_EQ(bench->lowResDepth, 0);
}

TEST_F(DecodageTest, MissingFilesFailWithNothingLeftBehind) {
    const PuzzleDataTable* table = FindPuzzleDataTable("Decriptage");
    for (const char* file :
         {"fond640.jpg", "chiffre.SPR", "cache.SPR", "set_ok.SPR", "DC_Music.APC", "DC_clic.APC"}) {
        SCOPED_TRACE(file);
        // A request waits while a puzzle runs.
        bench->StopPuzzle();
        bench.Remove(file);
        // Counted once the running page is stopped, so its own sound manager does not enter the
        // comparison.
        const std::size_t managers = bench->soundManagers.size();
        EXPECT_FALSE(bench.Start("Decriptage"));
        EXPECT_EQ(bench->soundManagers.size(), managers);
        EXPECT_EQ(bench->lowResDepth, 0);
        // With the file back the same start works, once the level is back from the failed one.
        bench.Wait(80);
        PuzzleDataFile restored;
        std::string error;
        ASSERT_TRUE(BuildPuzzleDataFile(*table, file, &restored, &error)) << error;
        bench.Add(restored.name, restored.bytes);
        // A new install list closes the string table's file.
        ASSERT_TRUE(bench.SetStrings({}));
        // Leaves a page running, which the next round stops before removing its file.
        EXPECT_TRUE(bench.Start("Decriptage"));
    }
}

} // namespace
