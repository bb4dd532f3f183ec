// The paper puzzle played through the game: nine pieces dealt from the stack onto the tray, sorted
// into a right grid, the page ending two seconds later; the grid test on accepted and refused grids;
// a click where two slots' margins overlap; the tooltip and its texts; the magnifier with and
// without a piece in hand; a missing file failing Create.
#include "puzzles/paper/PaperPuzzle.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/core/Game.h"
#include "media/sound/Sound.h"
#include "puzzles/testing/DocumentBaseTestSupport.h"
#include "puzzles/testing/PuzzleTestSupport.h"
#include "ui/testing/UiTestSupport.h"

namespace {

// The centre of the parchment stack.
constexpr int kStackX = 120;
constexpr int kStackY = 60;
// Over the document icon.
constexpr int kReturnX = 25;
constexpr int kReturnY = 25;

class PaperPuzzleTest : public CPuzzleTest {
protected:
    void SetUp() override { ASSERT_TRUE(bench.AddPuzzleData("Papier")); }

    CPaperPuzzle* Start() {
        EXPECT_TRUE(bench.Start("Papier"));
        page = bench.PuzzleAs<CPaperPuzzle>();
        return page;
    }

    void ClickSlot(int slot) {
        const CPaperPuzzle::Slot& s = page->GetSlot(slot);
        bench.Click(s.left + 19, s.top + 19);
    }

    // Takes each piece from the stack and lays piece k on tray slot k + 1.
    void Deal() {
        for (int piece = 0; piece < CPaperPuzzle::kPieceCount; ++piece) {
            bench.Click(kStackX, kStackY);
            ASSERT_EQ(page->GetHand(), piece);
            ClickSlot(CPaperPuzzle::kFirstTraySlot + piece);
            ASSERT_EQ(page->GetHand(), -1);
        }
    }

    void Move(int from, int to) {
        ClickSlot(from);
        ClickSlot(to);
    }

    // Stops the sound, so that a later play shows.
    void Quiet(const char* name) { bench.Sounds()->StopSound(name); }
    bool Playing(const char* name) {
        CSound* sound = bench.Sounds() ? bench.Sounds()->FindSound(name) : nullptr;
        return sound && sound->IsPlaying();
    }

    CPaperPuzzle* page = nullptr;
};

TEST_F(PaperPuzzleTest, NinePiecesDealtSortedIntoARightGridAndTheEndTwoSecondsLater) {
    ASSERT_NE(Start(), nullptr);
    EXPECT_EQ(page->GetState(), CPaperPuzzle::kDealing);
    EXPECT_TRUE(Playing("Music"));
    const bool cursorBefore = bench->input.cursorVisible;

    for (int piece = 0; piece < CPaperPuzzle::kPieceCount; ++piece) {
        SCOPED_TRACE(piece);
        Quiet("Take");
        bench.Click(kStackX, kStackY);
        EXPECT_EQ(page->GetHand(), piece);
        EXPECT_EQ(page->GetTaken(), piece + 1);
        EXPECT_EQ(page->GetStack().frame, piece + 1 < 9 ? piece + 1 : 8) << "the stack shows the count taken";
        EXPECT_TRUE(Playing("Take"));
        EXPECT_FALSE(bench->input.cursorVisible) << "the cursor is hidden while a piece is in hand";
        // A second click on the stack with a piece in hand takes nothing.
        bench.Click(kStackX, kStackY);
        EXPECT_EQ(page->GetTaken(), piece + 1);
        Quiet("Release");
        ClickSlot(CPaperPuzzle::kFirstTraySlot + piece);
        EXPECT_EQ(page->GetSlot(CPaperPuzzle::kFirstTraySlot + piece).piece, piece);
        EXPECT_TRUE(Playing("Release"));
        EXPECT_TRUE(bench->input.cursorVisible);
        EXPECT_EQ(page->GetState(), piece < 8 ? CPaperPuzzle::kDealing : CPaperPuzzle::kSorting);
    }

    // Rows: both pieces of the first group and two of the second; the last of the second and three
    // of the third; the last of the third.
    const int grid[][2] = {{1, 10}, {7, 11}, {2, 12}, {3, 13}, {4, 14}, {5, 15}, {6, 16}, {8, 17}};
    for (const auto& [from, to] : grid) {
        Move(from, to);
        ASSERT_FALSE(page->IsFinishing());
    }
    Move(9, 18);
    ASSERT_TRUE(page->IsFinishing());

    // Clicks during the last two seconds change nothing; the page ends after 2000 ms of its clock.
    bench.Click(page->GetSlot(18).left + 19, page->GetSlot(18).top + 19);
    EXPECT_EQ(page->GetSlot(18).piece, 8);
    EXPECT_EQ(page->GetHand(), -1);
    bench.Wait(2000 - 2 * 40 - 40);
    ASSERT_NE(bench.Puzzle(), nullptr);
    EXPECT_TRUE(bench.RunUntil([&] { return bench.Puzzle() == nullptr; }, 120));
    EXPECT_EQ(bench->input.cursorVisible, cursorBefore);
}

TEST_F(PaperPuzzleTest, GridTestAcceptsRowsThatEachCompleteAGroup) {
    struct Case {
        const char* name;
        std::array<std::int8_t, 12> cells;
        bool solved;
    };
    const Case cases[] = {
        {"one group a row, smallest first", {0, 6, -1, -1, 1, 2, 3, -1, 4, 5, 7, 8}, true},
        {"one group a row, largest first", {4, 5, 7, 8, 1, 2, 3, -1, 0, 6, -1, -1}, true},
        {"counts carried from row to row", {0, 6, 1, 2, 3, 4, 5, 7, 8, -1, -1, -1}, true},
        {"the second group first, the first completed by the second row",
         {1, 2, 3, 0, 6, 4, 5, 7, 8, -1, -1, -1},
         true},
        {"any cells within a row", {-1, 6, -1, 0, 3, -1, 1, 2, 7, 4, 8, 5}, true},
        {"a row end completing nothing", {0, 6, -1, -1, 1, 4, 5, 7, 2, 3, 8, -1}, false},
        {"the first row completing nothing", {0, 1, 4, -1, 6, 2, 3, -1, 5, 7, 8, -1}, false},
        {"a piece left on the tray", {0, 6, -1, -1, 1, 2, 3, -1, 4, 5, 7, -1}, false},
        {"an empty grid", {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CPaperPuzzle::IsSolvedGrid(c.cells), c.solved);
    }

    // The page's own test reads the grid slots.
    ASSERT_NE(Start(), nullptr);
    EXPECT_FALSE(page->IsSolved());
    for (int i = 0; i < CPaperPuzzle::kGridCells; ++i)
        page->SetSlotPiece(CPaperPuzzle::kFirstGridSlot + i, cases[2].cells[static_cast<std::size_t>(i)]);
    EXPECT_TRUE(page->IsSolved());
    page->SetSlotPiece(CPaperPuzzle::kFirstTraySlot, 8);
    page->SetSlotPiece(CPaperPuzzle::kFirstGridSlot + 8, -1);
    EXPECT_FALSE(page->IsSolved());
}

TEST_F(PaperPuzzleTest, SlotsTakeAndDropByTheRulesOfEachState) {
    ASSERT_NE(Start(), nullptr);
    // An empty slot clicked with nothing in hand stays empty, shows the cursor and plays "Release".
    Quiet("Release");
    ClickSlot(3);
    EXPECT_EQ(page->GetSlot(3).piece, -1);
    EXPECT_TRUE(Playing("Release"));
    EXPECT_TRUE(bench->input.cursorVisible);

    // While dealing, a piece on the tray cannot be taken back.
    bench.Click(kStackX, kStackY);
    ClickSlot(1);
    ClickSlot(1);
    EXPECT_EQ(page->GetSlot(1).piece, 0);
    EXPECT_EQ(page->GetHand(), -1);
    // Nor can a piece be laid on a grid square before sorting.
    bench.Click(kStackX, kStackY);
    ClickSlot(10);
    EXPECT_EQ(page->GetSlot(10).piece, -1);
    EXPECT_EQ(page->GetHand(), 1);
    ClickSlot(2);
    for (int piece = 2; piece < CPaperPuzzle::kPieceCount; ++piece) {
        bench.Click(kStackX, kStackY);
        ClickSlot(1 + piece);
    }
    ASSERT_EQ(page->GetState(), CPaperPuzzle::kSorting);

    // While sorting, tray and grid slots give their pieces; a click on a full slot with a piece in
    // hand does nothing (no swap).
    Quiet("Take");
    ClickSlot(1);
    EXPECT_EQ(page->GetHand(), 0);
    EXPECT_TRUE(Playing("Take"));
    EXPECT_FALSE(bench->input.cursorVisible);
    ClickSlot(2);
    EXPECT_EQ(page->GetHand(), 0);
    EXPECT_EQ(page->GetSlot(2).piece, 1);
    ClickSlot(21);
    EXPECT_EQ(page->GetSlot(21).piece, 0);
    ClickSlot(21);
    EXPECT_EQ(page->GetHand(), 0);
    EXPECT_EQ(page->GetSlot(21).piece, -1);
    // The magnifier's square never holds a piece.
    ClickSlot(CPaperPuzzle::kVisuSlot);
    EXPECT_EQ(page->GetSlot(CPaperPuzzle::kVisuSlot).piece, -1);
}

TEST_F(PaperPuzzleTest, AClickInTwoSlotsOverlapDropsIntoTheFirstThenTakesFromTheSecond) {
    ASSERT_NE(Start(), nullptr);
    ASSERT_NO_FATAL_FAILURE(Deal());
    Move(1, 11);
    ClickSlot(2);
    ASSERT_EQ(page->GetHand(), 1);
    // Slot 10 reaches x 450 with its margin, slot 11 starts at 444 with its own.
    const int x = 447;
    const int y = page->GetSlot(10).top + 19;
    ASSERT_TRUE(CPaperPuzzle::SlotHit(page->GetSlot(10), x, y));
    ASSERT_TRUE(CPaperPuzzle::SlotHit(page->GetSlot(11), x, y));
    bench.Click(x, y);
    EXPECT_EQ(page->GetSlot(10).piece, 1);
    EXPECT_EQ(page->GetSlot(11).piece, -1);
    EXPECT_EQ(page->GetHand(), 0);
}

TEST_F(PaperPuzzleTest, TheTooltipNamesThePieceUnderTheMouseAndStaysLeftOf635) {
    ASSERT_NE(Start(), nullptr);
    ASSERT_NO_FATAL_FAILURE(Deal());
    const auto hover = [&](int slot) {
        const CPaperPuzzle::Slot& s = page->GetSlot(slot);
        bench.MoveMouse(s.left + 19, s.top + 19);
        bench.Frame();
    };
    hover(2);
    ASSERT_TRUE(page->IsTooltipShown());
    EXPECT_EQ(page->GetTips().GetText(), "A letter's closing lines") << "piece 1 while sorting: 926";
    const CTxtItem& tips = page->GetTips();
    const CPaperPuzzle::Slot& slot2 = page->GetSlot(2);
    EXPECT_EQ(tips.GetX(), slot2.left + 22 - tips.GetWidth() / 2);
    EXPECT_EQ(tips.GetY(), slot2.bottom + 1);
    EXPECT_EQ(page->GetTooltipBox().left, tips.GetX() - 2);
    EXPECT_EQ(page->GetTooltipBox().bottom, tips.GetY() + tips.GetHeight() + 2);

    // The last tray slot: the text would pass 635 and is held left of it.
    hover(9);
    ASSERT_TRUE(page->IsTooltipShown());
    EXPECT_EQ(tips.GetText(), "The accounts, last page");
    ASSERT_GT(page->GetSlot(9).left + 22 + tips.GetWidth() / 2, 635) << "the text is long enough to pass";
    EXPECT_EQ(tips.GetX() + tips.GetWidth(), 635);
    EXPECT_EQ(page->GetTooltipBox().right, 637);

    // Away from every slot the tooltip goes; an empty slot shows none.
    bench.MoveMouse(300, 300);
    bench.Frame();
    EXPECT_FALSE(page->IsTooltipShown());
    Move(3, 13);
    hover(3);
    EXPECT_FALSE(page->IsTooltipShown());
    hover(13);
    EXPECT_TRUE(page->IsTooltipShown());
    EXPECT_LE(tips.GetX() + tips.GetWidth(), 635);

    // While dealing piece 1 has the other text.
    ASSERT_NE(Start(), nullptr);
    bench.Click(kStackX, kStackY);
    ClickSlot(1);
    bench.Click(kStackX, kStackY);
    ClickSlot(2);
    hover(2);
    EXPECT_EQ(page->GetTips().GetText(), "A letter's opening lines") << "piece 1 while dealing: 925";
}

TEST_F(PaperPuzzleTest, TheMagnifierShowsThePieceInHandAndIgnoresAnEmptyHand) {
    ASSERT_NE(Start(), nullptr);
    const CPaperPuzzle::Slot& visu = page->GetSlot(CPaperPuzzle::kVisuSlot);
    const int vx = visu.left + 19;
    const int vy = visu.top + 19;

    // Over the button it shows its second frame, away its first.
    bench.MoveMouse(vx, vy);
    bench.Frame();
    EXPECT_TRUE(page->IsVisuHover());
    EXPECT_EQ(page->GetVisuButton().GetSprite()->frame, 1);
    bench.MoveMouse(300, 300);
    bench.Frame();
    EXPECT_FALSE(page->IsVisuHover());
    EXPECT_EQ(page->GetVisuButton().GetSprite()->frame, 0);

    // Nothing in hand: no picture to show, the click is ignored.
    bench.Click(vx, vy);
    EXPECT_EQ(page->GetState(), CPaperPuzzle::kDealing);

    // A piece in hand: viewing, with the cursor shown; any click brings the dealing back and hides
    // the cursor again, the piece still in hand.
    bench.Click(kStackX, kStackY);
    ASSERT_EQ(page->GetHand(), 0);
    bench.Click(vx, vy);
    EXPECT_EQ(page->GetState(), CPaperPuzzle::kViewing);
    EXPECT_EQ(page->GetSavedState(), CPaperPuzzle::kDealing);
    EXPECT_TRUE(bench->input.cursorVisible);
    // A click on a slot while viewing lays nothing.
    ClickSlot(1);
    EXPECT_EQ(page->GetState(), CPaperPuzzle::kDealing);
    EXPECT_EQ(page->GetSlot(1).piece, -1);
    EXPECT_EQ(page->GetHand(), 0);
    EXPECT_FALSE(bench->input.cursorVisible);
}

TEST_F(PaperPuzzleTest, AMissingFileFailsCreate) {
    // The last picture, a button's sprite (the button alone would not tell) and the last sound.
    for (const char* file : {"pp_img08.jpg", "PPdoc.SPR", "PP_Release.apc"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(bench.AddPuzzleData("Papier"));
        bench.Remove(file);
        bench->StopPuzzle();
        EXPECT_FALSE(bench.Start("Papier"));
        EXPECT_EQ(bench.Puzzle(), nullptr);
    }
}

TEST_F(PaperPuzzleTest, TheDocumentBaseFreezesThePageWhichResumesWhereItWasWithItsSounds) {
    ASSERT_TRUE(AddDocumentBase(bench));
    struct Case {
        bool menuBefore;
        float destroy;
    };
    for (const Case c : {Case{false, 1.0f}, Case{true, 0.0f}}) {
        SCOPED_TRACE(c.menuBefore);
        ASSERT_NE(Start(), nullptr);
        if (c.menuBefore) {
            ASSERT_TRUE(bench->CreateMenu());
        }
        // A piece on the tray, the next one in hand and shown full screen.
        bench.Click(kStackX, kStackY);
        ClickSlot(1);
        bench.Click(kStackX, kStackY);
        const CPaperPuzzle::Slot& visu = page->GetSlot(CPaperPuzzle::kVisuSlot);
        bench.Click(visu.left + 19, visu.top + 19);
        ASSERT_EQ(page->GetState(), CPaperPuzzle::kViewing);
        // A menu made before the visit took the page's sounds already.
        ASSERT_EQ(Playing("Music"), !c.menuBefore);
        std::map<std::string, std::string> before = ScriptGlobalValues();

        // The press on the icon opens the base and is no click: the page stays in viewing.
        bench.MoveMouse(kReturnX, kReturnY);
        bench.SetButton(true);
        bench.Frame();
        ASSERT_TRUE(page->IsBaseOpen());
        bench.SetButton(false);
        bench.Frame();
        EXPECT_EQ(page->GetState(), CPaperPuzzle::kViewing);
        EXPECT_EQ(UiMenuPage(), "BasePage");
        EXPECT_EQ(bench.Number("BaseDocFromPuzzle"), 1.0f);
        EXPECT_EQ(bench.Number("BaseDocFromPuzzleDestroy"), c.destroy);

        // Frozen meanwhile.
        bench.MoveMouse(300, 300);
        bench.Wait(3000);
        EXPECT_EQ(page->GetState(), CPaperPuzzle::kViewing);
        EXPECT_EQ(page->GetHand(), 1);
        EXPECT_EQ(page->GetTaken(), 2);

        ASSERT_TRUE(ClickDocumentBaseReturn(bench));
        EXPECT_FALSE(page->IsBaseOpen());
        EXPECT_EQ(bench->GetMenuPtr() != nullptr, c.menuBefore);
        EXPECT_TRUE(Playing("Music"));

        // Where it was: viewing, then dealing with the same piece in hand, its sounds back.
        bench.Click(300, 300);
        EXPECT_EQ(page->GetState(), CPaperPuzzle::kDealing);
        EXPECT_EQ(page->GetHand(), 1);
        EXPECT_FALSE(bench->input.cursorVisible);
        ClickSlot(2);
        EXPECT_EQ(page->GetSlot(2).piece, 1);
        EXPECT_TRUE(Playing("Release"));
        bench.Click(kStackX, kStackY);
        EXPECT_TRUE(Playing("Take"));

        std::map<std::string, std::string> after = ScriptGlobalValues();
        for (std::map<std::string, std::string>* values : {&after, &before}) {
            values->erase("BaseDocFromPuzzle");
            values->erase("BaseDocFromPuzzleDestroy");
        }
        EXPECT_EQ(after, before) << "only the two globals of the base are written";
        if (bench->GetMenuPtr())
            bench->DestroyMenu();
        bench.Frame();
    }
}

TEST_F(PaperPuzzleTest, AMenuDestroyedOrReplacedByItsScriptsMidVisitLeavesThePageWaiting) {
    // The base's return destroys the menu (or makes a new one) without ending the visit.
    const std::string script = "BASEPAGE = {}\n\n"
                               "function BASEPAGE.Initialize()\nend\n\n"
                               "function BASEPAGE.ActionNotify(item, event, menu, number)\n"
                               "  if event == \"Clic\" and item == \"Return\" then\n"
                               "    if PaperTestReplace == 1 then\n"
                               "      CreateMenu()\n"
                               "      ActivatePage(GetMenuPtr(), \"BasePage\")\n"
                               "    else\n"
                               "      DestroyMenu()\n"
                               "    end\n"
                               "  end\n"
                               "end\n";
    ASSERT_TRUE(AddDocumentBase(bench, script));
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        ASSERT_NE(Start(), nullptr);
        bench.SetNumber("PaperTestReplace", replace ? 1.0f : 0.0f);
        // With a piece in hand the cursor is hidden; the base is visited with it shown.
        bench.Click(kStackX, kStackY);
        ASSERT_FALSE(bench->input.cursorVisible);
        bench.Click(kReturnX, kReturnY);
        ASSERT_TRUE(page->IsBaseOpen());
        EXPECT_TRUE(bench->input.cursorVisible);
        ASSERT_TRUE(ClickDocumentBaseReturn(bench));
        bench.Frames(3);
        EXPECT_TRUE(page->IsBaseOpen());
        EXPECT_EQ(bench->GetMenuPtr() != nullptr, replace);
        bench.SetNumber("BaseDocFromPuzzle", 0.0f);
        bench.Frame();
        EXPECT_FALSE(page->IsBaseOpen());
        EXPECT_EQ(page->GetHand(), 0);
        EXPECT_TRUE(Playing("Music"));
        bench.Frame();
        EXPECT_FALSE(bench->input.cursorVisible) << "hidden again with the piece in hand";
        ClickSlot(1);
        EXPECT_EQ(page->GetSlot(1).piece, 0);
        if (bench->GetMenuPtr())
            bench->DestroyMenu();
        bench.Frame();
    }
}

} // namespace
