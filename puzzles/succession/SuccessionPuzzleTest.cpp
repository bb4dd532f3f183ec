// The succession portraits played through the game: the spoken introduction under its band, the
// pieces carried from the row into the frames, back to the row or kept in hand, the frames a piece
// fills and frees, the end two seconds after the last piece, and a Create that fails on each missing
// file or dialogue.
#include "puzzles/succession/SuccessionPuzzle.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "game/core/Game.h"
#include "media/sound/Sound.h"
#include "media/sound/SoundManager.h"
#include "puzzles/testing/DocumentBaseTestSupport.h"
#include "puzzles/testing/PuzzleTestSupport.h"
#include "tools/puzzledata/PuzzleData.h"
#include "ui/items/SpriteItem.h"
#include "ui/items/TxtItem.h"
#include "ui/testing/UiTestSupport.h"

namespace {

using Frame = CSuccessionPuzzle::Frame;

// The voice of the introduction lasts 1500 ms in our data.
constexpr int kIntroMs = 1500;

struct Point {
    int x;
    int y;
};

Point Centre(const Frame& f) {
    return {(f.left + f.right) / 2, (f.top + f.bottom) / 2};
}

// Piece k's centre in the row.
Point RowCentre(int k) {
    return {70 + 50 * k, 445};
}

class SuccessionTest : public CPuzzleTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(bench.AddPuzzleData("Succession"));
        ASSERT_TRUE(AddDocumentBase(bench));
        ASSERT_NO_FATAL_FAILURE(AddDialogues(table()->dialogues));
    }
    static const PuzzleDataTable* table() { return FindPuzzleDataTable("Succession"); }
    void AddDialogues(const std::map<std::uint32_t, std::pair<std::string, std::string>>& dialogues) {
        std::map<std::uint32_t, std::pair<std::string, std::string>> lines;
        for (const auto& [id, line] : dialogues)
            lines[id] = {"C:\\" + line.first, line.second};
        bench.Add("Dialog.bin", UiDialogFile(lines));
        // A new install list closes the open files: the string table is opened again, then the index.
        ASSERT_TRUE(bench.SetStrings({}));
        ASSERT_TRUE(bench->dialogManager.Create(UiDataPath("Dialog.bin").c_str()));
    }
    CSuccessionPuzzle* Page() { return bench.PuzzleAs<CSuccessionPuzzle>(); }
    // Starts the page and waits for the introduction's end, the mouse away from every piece.
    CSuccessionPuzzle* StartAndListen() {
        bench.MoveMouse(620, 20);
        EXPECT_TRUE(bench.Start("Succession"));
        EXPECT_TRUE(bench.RunUntil([&] { return Page() && !Page()->IsIntroShown(); }, 5000));
        return Page();
    }
    // Carries piece k from wherever it lies to the point.
    void Carry(int k, Point to) {
        CSpriteItem* piece = Page()->GetPiece(k);
        bench.Carry(piece->GetX() + piece->GetWidth() / 2, piece->GetY() + piece->GetHeight() / 2, to.x,
                    to.y);
    }
    void PlaceAllButLastCrown() {
        for (int k = 0; k < CSuccessionPuzzle::kPortraitCount; ++k)
            Carry(k, Centre(CSuccessionPuzzle::kFrames[k]));
        for (int k = 5; k < 10; ++k)
            Carry(k, Centre(CSuccessionPuzzle::kFrames[k]));
    }
    bool Playing(const char* name) {
        CSound* sound = bench.Sounds() ? bench.Sounds()->FindSound(name) : nullptr;
        return sound && sound->IsPlaying();
    }
    bool ClicPlaying() { return Playing("Clic"); }
    // A press on the document icon, released in the next frame.
    void PressIcon() {
        CButtonItem& icon = Page()->GetDocumentButton();
        bench.Click(icon.GetX() + icon.GetWidth() / 2, icon.GetY() + icon.GetHeight() / 2);
    }
};

TEST_F(SuccessionTest, StartsWithThePiecesInTheRowAndTheIntroductionUnderItsBand) {
    bench.MoveMouse(620, 20);
    ASSERT_TRUE(bench.Start("Succession"));
    CSuccessionPuzzle* page = Page();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetName(), "Succession");
    EXPECT_EQ(bench->screenWidth, 640);
    // The background, eleven pieces, fourteen areas, all visible.
    ASSERT_EQ(page->GetRecordCount(), 26u);
    EXPECT_EQ(page->GetItem(0)->GetName(), "Background");
    for (int k = 0; k < CSuccessionPuzzle::kPieceCount; ++k) {
        const CSpriteItem* piece = page->GetPiece(k);
        ASSERT_NE(piece, nullptr);
        EXPECT_EQ(page->GetItem(1 + k), piece);
        EXPECT_TRUE(piece->IsVisible());
        EXPECT_EQ(piece->GetX(), 48 + 50 * k) << k;
        EXPECT_EQ(piece->GetY(), 415) << k;
        EXPECT_EQ(page->GetPieceFrame(k), -1);
    }
    // The crowns share the first crown's picture.
    EXPECT_EQ(page->GetPiece(10)->GetWidth(), page->GetPiece(5)->GetWidth());
    const std::map<int, std::string> texts = {{0, "The king"},    {2, "The queen"},
                                              {3, "The dauphin"}, {5, "The regent"},
                                              {6, "The heir"},    {11, "The succession of the crown"},
                                              {13, "The queen"}};
    for (int k = 0; k < CSuccessionPuzzle::kAreaCount; ++k) {
        const CDragDropRecord* record = page->GetRecord(12 + k);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->item.get(), page->GetArea(k));
        ASSERT_NE(record->label, nullptr) << k;
        EXPECT_TRUE(record->label->hoverOnly);
        EXPECT_EQ(record->label->placement, 3);
        EXPECT_EQ(record->label->margin, 0);
        EXPECT_EQ(record->dropZone, nullptr);
        if (texts.count(k)) {
            EXPECT_EQ(record->label->text->GetText(), texts.at(k)) << k;
        }
    }
    EXPECT_EQ(page->GetArea(11)->GetWidth(), 90);
    EXPECT_EQ(page->GetArea(13)->GetY(), 204);

    // The introduction: its subtitle at the bottom over a black band to the last line, its voice in
    // the page's set beside the music and the click.
    EXPECT_TRUE(page->IsIntroShown());
    EXPECT_EQ(page->GetSubtitle().GetText(), table()->dialogues.at(796).second);
    EXPECT_EQ(page->GetSubtitle().GetColour(), 0xffffffffu);
    const int height = page->GetSubtitle().GetHeight();
    EXPECT_GT(height, 0);
    EXPECT_EQ(page->GetSubtitle().GetX(), 5);
    EXPECT_EQ(page->GetSubtitle().GetY(), 480 - height - 6);
    EXPECT_EQ(page->GetSubtitle().GetWidth(), 640 - 11);
    const CImageRect& band = page->GetSubtitleBand();
    EXPECT_EQ(band.left, 0);
    EXPECT_EQ(band.top, page->GetSubtitle().GetY() - 10);
    EXPECT_EQ(band.right, 639);
    EXPECT_EQ(band.bottom, 479);
    EXPECT_TRUE(bench.HasSound("796"));
    EXPECT_TRUE(bench.HasSound("Music"));
    EXPECT_TRUE(bench.HasSound("Clic"));
    EXPECT_EQ(page->GetDocumentButton().GetName(), "Return");
    EXPECT_EQ(page->GetDocumentButton().GetX(), 5);
}

TEST_F(SuccessionTest, ClicksDoNothingUntilTheVoiceHasEnded) {
    bench.MoveMouse(620, 20);
    ASSERT_TRUE(bench.Start("Succession"));
    CSuccessionPuzzle* page = Page();
    ASSERT_NE(page, nullptr);
    const Point portrait = RowCentre(0);
    bench.Click(portrait.x, portrait.y);
    // The document icon.
    bench.Click(20, 20);
    EXPECT_EQ(page->GetState(), 0);
    EXPECT_FALSE(page->IsMenuShown());
    EXPECT_EQ(page->GetPiece(0)->GetX(), 48);
    EXPECT_TRUE(page->IsIntroShown());
    // The intro ends in the first frame after the voice has left the set; that frame does nothing else.
    ASSERT_TRUE(bench.RunUntil([&] { return !bench.HasSound("796"); }, kIntroMs + 500));
    EXPECT_TRUE(bench.RunUntil([&] { return !page->IsIntroShown(); }, 200));
    bench.Click(portrait.x, portrait.y);
    EXPECT_EQ(page->GetState(), 1);
    EXPECT_EQ(page->GetCarriedPiece(), 0);
}

TEST_F(SuccessionTest, FivePortraitsAndSixCrownsPlacedEndThePageTwoSecondsLater) {
    CSuccessionPuzzle* page = StartAndListen();
    ASSERT_NE(page, nullptr);
    PlaceAllButLastCrown();
    for (int k = 0; k < CSuccessionPuzzle::kPortraitCount; ++k)
        EXPECT_TRUE(page->IsPortraitPlaced(k)) << k;
    EXPECT_FALSE(page->IsEnding());
    EXPECT_TRUE(page->IsFrameFree(10));
    Carry(10, Centre(CSuccessionPuzzle::kFrames[10]));
    ASSERT_TRUE(page->IsEnding());
    for (int f = 0; f < CSuccessionPuzzle::kFrameCount; ++f) {
        EXPECT_FALSE(page->IsFrameFree(f)) << f;
        // Centred in its frame: 44x60 over a 43x59 frame.
        const CSpriteItem* piece = page->GetPiece(f);
        EXPECT_EQ(piece->GetX(),
                  (CSuccessionPuzzle::kFrames[f].left + CSuccessionPuzzle::kFrames[f].right) / 2 - 22);
        EXPECT_EQ(piece->GetY(),
                  (CSuccessionPuzzle::kFrames[f].top + CSuccessionPuzzle::kFrames[f].bottom) / 2 - 30);
    }
    // Still playable while ending; taking a crown away (8 frames of 40 ms) does not undo the end.
    Carry(10, RowCentre(10));
    EXPECT_TRUE(page->IsFrameFree(10));
    bench.Wait(1500);
    EXPECT_EQ(bench.Puzzle(), page) << "2000 ms are not over";
    EXPECT_TRUE(bench.RunUntil([&] { return bench.Puzzle() == nullptr; }, 500));
}

TEST_F(SuccessionTest, APlacedPortraitStaysAndAMisplacedOneStaysMovable) {
    CSuccessionPuzzle* page = StartAndListen();
    ASSERT_NE(page, nullptr);
    // Portrait 1 into portrait 0's frame: it fills the frame but is not placed.
    Carry(1, Centre(CSuccessionPuzzle::kFrames[0]));
    EXPECT_FALSE(page->IsPortraitPlaced(1));
    EXPECT_FALSE(page->IsFrameFree(0));
    EXPECT_EQ(page->GetPieceFrame(1), 0);
    // Portrait 0 cannot go there now: released over the full frame it stays in hand.
    const Point own = Centre(CSuccessionPuzzle::kFrames[0]);
    Carry(0, own);
    EXPECT_EQ(page->GetState(), 1);
    EXPECT_EQ(page->GetCarriedPiece(), 0);
    bench.Click(RowCentre(0).x, RowCentre(0).y);
    EXPECT_EQ(page->GetState(), 0);
    EXPECT_EQ(page->GetPiece(0)->GetX(), 48) << "back to its place in the row";
    // Portrait 1 moves on to its own frame, which frees frame 0 for portrait 0.
    Carry(1, Centre(CSuccessionPuzzle::kFrames[1]));
    EXPECT_TRUE(page->IsPortraitPlaced(1));
    EXPECT_TRUE(page->IsFrameFree(0));
    Carry(0, own);
    EXPECT_TRUE(page->IsPortraitPlaced(0));
    // A placed portrait is never taken again; a click on it does nothing.
    const int x = page->GetPiece(0)->GetX();
    bench.Click(own.x, own.y);
    EXPECT_EQ(page->GetState(), 0);
    EXPECT_EQ(page->GetPiece(0)->GetX(), x);
    EXPECT_FALSE(page->IsFrameFree(0));
}

TEST_F(SuccessionTest, ACrownGrabbedOutsideItsFrameFreesThatFrame) {
    CSuccessionPuzzle* page = StartAndListen();
    ASSERT_NE(page, nullptr);
    // A crown in portrait 3's frame (31..73, 232..290): the crown overhangs it by a pixel.
    Carry(5, Centre(CSuccessionPuzzle::kFrames[3]));
    EXPECT_EQ(page->GetPieceFrame(5), 3);
    const CSpriteItem* crown = page->GetPiece(5);
    ASSERT_EQ(crown->GetX(), 30);
    ASSERT_EQ(crown->GetY(), 231);
    // Taken at its top left corner, outside the frame.
    bench.Click(30, 231);
    ASSERT_EQ(page->GetCarriedPiece(), 5);
    EXPECT_TRUE(page->IsFrameFree(3));
    EXPECT_EQ(page->GetPieceFrame(5), -1);
    // Into a crown's frame, then portrait 3 into its own frame.
    bench.Click(Centre(CSuccessionPuzzle::kFrames[9]).x, Centre(CSuccessionPuzzle::kFrames[9]).y);
    EXPECT_EQ(page->GetPieceFrame(5), 9);
    Carry(3, Centre(CSuccessionPuzzle::kFrames[3]));
    EXPECT_TRUE(page->IsPortraitPlaced(3));
}

TEST_F(SuccessionTest, AReleaseOutsideEveryFreeFrameAndTheRowClicksAndKeepsThePiece) {
    CSuccessionPuzzle* page = StartAndListen();
    ASSERT_NE(page, nullptr);
    const Point row = RowCentre(2);
    bench.Click(row.x, row.y);
    ASSERT_EQ(page->GetCarriedPiece(), 2);
    EXPECT_TRUE(ClicPlaying()) << "a portrait taken clicks";
    bench.Wait(300);
    ASSERT_FALSE(ClicPlaying());
    bench.MoveMouse(320, 240);
    bench.Frame();
    EXPECT_EQ(page->GetPiece(2)->GetX(), 320 - 22);
    EXPECT_EQ(page->GetPiece(2)->GetY(), 240 - 30);
    bench.Click(320, 240);
    EXPECT_TRUE(ClicPlaying());
    EXPECT_EQ(page->GetState(), 1);
    EXPECT_EQ(page->GetCarriedPiece(), 2);
    // Another piece's place in the row is not this one's.
    bench.Wait(300);
    bench.Click(RowCentre(3).x, RowCentre(3).y);
    EXPECT_EQ(page->GetCarriedPiece(), 2);
    // A crown is taken without a click.
    bench.Click(row.x, row.y);
    ASSERT_EQ(page->GetState(), 0);
    bench.Wait(300);
    bench.Click(RowCentre(8).x, RowCentre(8).y);
    EXPECT_EQ(page->GetCarriedPiece(), 8);
    EXPECT_FALSE(ClicPlaying());
}

TEST_F(SuccessionTest, TheRowPlaceReachesPortraitZerosSizeWithBothEdges) {
    CSuccessionPuzzle* page = StartAndListen();
    ASSERT_NE(page, nullptr);
    struct Case {
        Point release;
        bool back;
    };
    // Piece 4's place: x 248 to 292, y 415 to 475.
    const Case cases[] = {{{248, 415}, true}, {{292, 475}, true}, {{247, 440}, false}, {{270, 476}, false}};
    for (const Case& c : cases) {
        bench.Click(RowCentre(4).x, RowCentre(4).y);
        ASSERT_EQ(page->GetCarriedPiece(), 4);
        bench.Click(c.release.x, c.release.y);
        EXPECT_EQ(page->GetState() == 0, c.back) << c.release.x << "," << c.release.y;
        if (page->GetState() == 1)
            bench.Click(RowCentre(4).x, RowCentre(4).y);
        ASSERT_EQ(page->GetState(), 0);
        EXPECT_EQ(page->GetPiece(4)->GetX(), 248);
    }
}

TEST_F(SuccessionTest, FrameBordersCountAsInside) {
    CSuccessionPuzzle* page = StartAndListen();
    ASSERT_NE(page, nullptr);
    const Frame& f = CSuccessionPuzzle::kFrames[6];
    Carry(5, {f.right, f.bottom});
    EXPECT_EQ(page->GetPieceFrame(5), 6);
    Carry(6, {f.left - 1, f.top});
    EXPECT_EQ(page->GetCarriedPiece(), 6) << "one pixel left of a frame";
}

TEST_F(SuccessionTest, TheDocumentBaseFreezesThePageWhichResumesWithItsMusicAndClick) {
    for (const bool menuBefore : {false, true}) {
        SCOPED_TRACE(menuBefore);
        CSuccessionPuzzle* page = StartAndListen();
        ASSERT_NE(page, nullptr);
        // Making the menu empties the page's sound set too.
        if (menuBefore) {
            ASSERT_TRUE(bench->CreateMenu());
        }
        // Portrait 0 in hand, then a press on the icon.
        bench.Click(RowCentre(0).x, RowCentre(0).y);
        ASSERT_EQ(page->GetCarriedPiece(), 0);
        bench.MoveMouse(300, 300);
        bench.Frame();
        const int heldX = page->GetPiece(0)->GetX();
        const std::map<std::string, std::string> before = ScriptGlobalValues();
        PressIcon();
        ASSERT_TRUE(page->IsMenuShown());
        EXPECT_EQ(UiMenuPage(), "BasePage");
        EXPECT_EQ(bench.Number("BaseDocFromPuzzleDestroy"), menuBefore ? 0.0f : 1.0f);
        EXPECT_EQ(bench.Number("BaseDocFromPuzzle"), 1.0f);

        // Frozen: the carried portrait does not follow the mouse, a release drops nothing.
        bench.MoveMouse(Centre(CSuccessionPuzzle::kFrames[0]).x, Centre(CSuccessionPuzzle::kFrames[0]).y);
        bench.Frames(10);
        bench.Click(Centre(CSuccessionPuzzle::kFrames[0]).x, Centre(CSuccessionPuzzle::kFrames[0]).y);
        EXPECT_EQ(page->GetPiece(0)->GetX(), heldX);
        EXPECT_EQ(page->GetCarriedPiece(), 0);
        // The base page's return; a menu made for the visit goes with it.
        ASSERT_TRUE(ClickDocumentBaseReturn(bench));
        EXPECT_FALSE(page->IsMenuShown());
        EXPECT_EQ(bench->GetMenuPtr() != nullptr, menuBefore);
        EXPECT_TRUE(Playing("Music"));
        EXPECT_TRUE(bench.HasSound("Clic"));
        EXPECT_EQ(page->GetCarriedPiece(), 0);

        // Exactly where it was: the portrait goes on into its frame, with its click.
        const Point own = Centre(CSuccessionPuzzle::kFrames[0]);
        bench.MoveMouse(own.x, own.y);
        bench.Frame();
        bench.Click(own.x, own.y);
        EXPECT_TRUE(page->IsPortraitPlaced(0));
        EXPECT_TRUE(ClicPlaying());

        // Only the visit's two globals were written.
        std::map<std::string, std::string> after = ScriptGlobalValues();
        std::map<std::string, std::string> expected = before;
        for (auto* values : {&after, &expected}) {
            values->erase("BaseDocFromPuzzle");
            values->erase("BaseDocFromPuzzleDestroy");
        }
        EXPECT_EQ(after, expected);
        if (bench->GetMenuPtr())
            bench->DestroyMenu();
        bench.Frame();
    }
}

TEST_F(SuccessionTest, TheEndsCountdownStandsStillDuringAVisit) {
    CSuccessionPuzzle* page = StartAndListen();
    ASSERT_NE(page, nullptr);
    PlaceAllButLastCrown();
    Carry(10, Centre(CSuccessionPuzzle::kFrames[10]));
    ASSERT_TRUE(page->IsEnding());
    bench.Wait(1000);
    PressIcon();
    ASSERT_TRUE(page->IsMenuShown());
    const int left = page->GetEndCountdown();
    bench.Wait(3000);
    EXPECT_EQ(bench.Puzzle(), page);
    EXPECT_EQ(page->GetEndCountdown(), left);
    ASSERT_TRUE(ClickDocumentBaseReturn(bench));
    // The rest of the two seconds, not the visit's time, is still to run.
    bench.Wait(left - 200);
    EXPECT_EQ(bench.Puzzle(), page);
    EXPECT_TRUE(bench.RunUntil([&] { return bench.Puzzle() == nullptr; }, 600));
}

TEST_F(SuccessionTest, CreateFailsOnEachMissingFileOrDialogue) {
    std::set<std::string> files;
    for (const PuzzleSprite& sprite : table()->sprites)
        files.insert(sprite.file);
    for (const PuzzlePicture& picture : table()->pictures)
        files.insert(picture.file);
    // A button whose sprite is missing is still made (the button's own rule).
    files.erase("SCdoc.SPR");
    files.insert("Clic.APC");
    files.insert("SS_Intro796.apc");
    // A stream opens its file only when played: the music is tried at the start.
    files.insert("SS_Music.APC");
    for (const std::string& file : files) {
        bench.Remove(file);
        // The bar's click, written with the menu's files, would stand in for the page's.
        if (file == "Clic.APC")
            bench.Remove("Clic.apc");
        EXPECT_FALSE(bench.Start("Succession")) << file;
        EXPECT_EQ(bench.Puzzle(), nullptr);
        ASSERT_TRUE(bench.AddPuzzleData("Succession"));
        ASSERT_NO_FATAL_FAILURE(AddDialogues(table()->dialogues));
    }
    // Without the introduction's dialogue (nor the line every unknown id falls back on).
    ASSERT_NO_FATAL_FAILURE(AddDialogues({{797, {"SS_Intro796.apc", "another"}}}));
    EXPECT_FALSE(bench.Start("Succession"));
    // Every sound set made for the failed pages is gone.
    EXPECT_EQ(bench.Puzzle(), nullptr);
    ASSERT_NO_FATAL_FAILURE(AddDialogues(table()->dialogues));
    EXPECT_TRUE(bench.Start("Succession"));
}

TEST_F(SuccessionTest, ThePortraitFilesAreTheDataTablesNames) {
    std::set<std::string> sprites;
    for (const PuzzleSprite& sprite : table()->sprites)
        sprites.insert(sprite.file);
    for (const char* file : CSuccessionPuzzle::kPortraitFiles)
        EXPECT_EQ(sprites.count(file), 1u) << file;
    EXPECT_EQ(sprites.count(CSuccessionPuzzle::kCrownFile), 1u);
}

} // namespace
