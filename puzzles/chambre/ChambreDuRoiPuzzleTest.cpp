#include "puzzles/chambre/ChambreDuRoiPuzzle.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "game/core/Game.h"
#include "game/core/PuzzleRegistry.h"
#include "media/sound/Sound.h"
#include "media/sound/SoundManager.h"
#include "puzzles/PuzzleStarter.h"
#include "puzzles/testing/DocumentBaseTestSupport.h"
#include "puzzles/testing/PuzzleTestSupport.h"
#include "tools/puzzledata/PuzzleData.h"
#include "ui/items/SpriteItem.h"
#include "ui/testing/UiTestSupport.h"

namespace {

using Puzzle = CChambreDuRoiPuzzle;

constexpr int kTrayY = 461;
// A point of the page's 640x480 picture in the back buffer, over the room, away from every tool,
// place and the icon.
constexpr int kProbeX = 620;
constexpr int kProbeY = 20;

CDropPoint Centroid(const CDropQuad& q) {
    return {(q.p0.x + q.p1.x + q.p2.x + q.p3.x) / 4, (q.p0.y + q.p1.y + q.p2.y + q.p3.y) / 4};
}

// A place in the room where the tool restores something.
CDropPoint RoomPlace(int tool) {
    return Centroid(Puzzle::RoomQuads(tool)[0]);
}

class ChambreTest : public CPuzzleTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(bench.AddPuzzleData("Chambre"));
        ASSERT_TRUE(AddDocumentBase(bench));
        ASSERT_TRUE(bench.Start("Chambre"));
    }
    Puzzle* Page() { return bench.PuzzleAs<Puzzle>(); }
    // Takes the tool from the tray, carries it to its place in the room for a frame and lets go there.
    void Place(int tool) {
        const CDropPoint at = RoomPlace(tool);
        bench.Click(Puzzle::TrayCentreX(tool), kTrayY);
        bench.MoveMouse(at.x, at.y);
        bench.Frame();
        bench.Click(at.x, at.y);
    }
    // The time of the frames run until the page has gone (at most 8 s). The end counts from the
    // first frame after the twelfth drop; the frames before its last 160 ms are long ones.
    int RunToEnd() {
        bench.Frame(40);
        bench.Wait(1880, 470);
        int spent = 1920;
        while (bench.Puzzle() && spent < 8000) {
            bench.Frame(40);
            spent += 40;
        }
        return spent;
    }
    // Whether the back buffer shows, about, the room picture of that file at the probe.
    ::testing::AssertionResult ShowsRoom(const std::string& file) {
        std::uint32_t colour = 0;
        for (const PuzzlePicture& picture : FindPuzzleDataTable("Chambre")->pictures)
            if (picture.file == file)
                colour = picture.colour;
        const std::uint32_t shown = UiRgbOf565(bench.game.Pixel(kProbeX, kProbeY));
        for (int shift : {16, 8, 0}) {
            const int a = static_cast<int>((shown >> shift) & 0xFF);
            const int b = static_cast<int>((colour >> shift) & 0xFF);
            if (a - b > 12 || b - a > 12)
                return ::testing::AssertionFailure()
                       << std::hex << shown << " shown, " << colour << " wanted";
        }
        return ::testing::AssertionSuccess();
    }
    bool MusicPlaying() {
        CSoundManager* sounds = bench.Sounds();
        CSound* music = sounds ? sounds->FindSound("Music") : nullptr;
        return music && music->IsPlaying();
    }
};

TEST_F(ChambreTest, TheTwelveToolsRestoreTheRoomGroupByGroupAndThePageEndsTwoSecondsLater) {
    Puzzle* page = Page();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(MusicPlaying());
    // The page draws from its first full frame on.
    bench.Frame();
    EXPECT_TRUE(ShowsRoom("Fond - ChambreNB.jpg"));
    // Only the open group has places in the room.
    for (int tool = 0; tool < Puzzle::kToolCount; ++tool)
        EXPECT_EQ(page->GetZone(tool)->quads.size(), 1 + (tool < 3 ? Puzzle::RoomQuadCount(tool) : 0))
            << tool;

    // Any order within a group; the pictures follow the count, not the tools.
    const int order[Puzzle::kToolCount] = {2, 0, 1, 5, 3, 4, 6, 8, 7, 11, 9, 10};
    for (int n = 0; n < Puzzle::kToolCount; ++n) {
        const int tool = order[n];
        SCOPED_TRACE(tool);
        if (tool == 6) {
            // The brush's sound has ended and gone from the set since tool 5.
            ASSERT_TRUE(bench.RunUntil([&] { return !bench.HasSound("Pinceau"); }, 3000));
        }
        Place(tool);
        EXPECT_EQ(page->GetStep(), n + 1 < Puzzle::kToolCount ? n + 1 : Puzzle::kEndStep);
        EXPECT_EQ(page->GetBackgroundNumber(), n + 1);
        EXPECT_TRUE(ShowsRoom("Fond - Chambre" + std::to_string(n + 1) + ".jpg"));
        EXPECT_FALSE(page->GetTool(tool)->IsVisible());
        if (tool == 6) {
            EXPECT_TRUE(bench.HasSound("Pinceau"));
        }
        // A group opens when the previous one is complete.
        const int open = (n + 1) / 3;
        for (int other = 3; other < Puzzle::kToolCount; ++other)
            EXPECT_EQ(page->GetZone(other)->quads.size(),
                      1 + (other / 3 <= open ? Puzzle::RoomQuadCount(other) : 0))
                << other;
    }
    for (int part = 0; part < Puzzle::kToolCount; ++part)
        EXPECT_FALSE(page->GetRoomPart(part)->IsVisible()) << part;
    EXPECT_TRUE(page->IsEnding());
    const int spent = RunToEnd();
    EXPECT_EQ(bench.Puzzle(), nullptr);
    EXPECT_GE(spent, 2000);
    EXPECT_LE(spent, 2080);
}

TEST_F(ChambreTest, TheEndPauseNeitherShortensNorLengthensTheEnd) {
    for (const int pause : {0, 5000}) {
        SCOPED_TRACE(pause);
        RegisterPuzzleFactory("Chambre", PuzzleStarter<CChambreDuRoiPuzzle>(pause));
        ASSERT_TRUE(bench.Start("Chambre"));
        for (int tool = 0; tool < Puzzle::kToolCount; ++tool)
            Place(tool);
        ASSERT_TRUE(Page()->IsEnding());
        const int spent = RunToEnd();
        EXPECT_GE(spent, 2000);
        EXPECT_LE(spent, 2080);
    }
}

TEST_F(ChambreTest, AToolOfAClosedGroupShowsItsSecondFrameOnlyOverItsSlotAndGoesBackOnlyThere) {
    Puzzle* page = Page();
    CSpriteItem* chisel = page->GetTool(3);
    const int x = chisel->GetX();
    const int y = chisel->GetY();
    bench.Click(Puzzle::TrayCentreX(3), kTrayY);
    ASSERT_EQ(page->GetHeldItem(), chisel);
    EXPECT_TRUE(bench.HasSound("Clic"));
    EXPECT_EQ(page->GetRecord(page->FindItem(chisel))->label, nullptr);

    struct Where {
        const char* what;
        int x, y;
        int frame;
    };
    const CDropPoint chiselPlace = RoomPlace(3);
    const CDropPoint plasterPlace = RoomPlace(0);
    const Where places[] = {
        {"its own slot", Puzzle::TrayCentreX(3), kTrayY, 1},
        {"its place in the room, not open yet", chiselPlace.x, chiselPlace.y, 0},
        {"an open tool's place", plasterPlace.x, plasterPlace.y, 0},
        {"another tool's slot", Puzzle::TrayCentreX(0), kTrayY, 0},
    };
    for (const Where& where : places) {
        SCOPED_TRACE(where.what);
        bench.MoveMouse(where.x, where.y);
        bench.Frames(2);
        EXPECT_EQ(chisel->frame, where.frame);
        if (where.frame == 0) {
            // Let go there: nothing happens and the tool stays in hand.
            bench.Click(where.x, where.y);
            EXPECT_EQ(page->GetHeldItem(), chisel);
            EXPECT_EQ(page->GetStep(), 0);
        }
    }
    // Back on its own slot: exactly where it was, its label again.
    bench.Click(Puzzle::TrayCentreX(3) + 5, kTrayY + 8);
    EXPECT_EQ(page->GetHeldItem(), nullptr);
    EXPECT_EQ(chisel->GetX(), x);
    EXPECT_EQ(chisel->GetY(), y);
    EXPECT_EQ(chisel->frame, 0);
    const CDragDropRecord* record = page->GetRecord(page->FindItem(chisel));
    ASSERT_NE(record->label, nullptr);
    EXPECT_TRUE(record->label->hoverOnly);
    EXPECT_EQ(record->label->margin, 0);
    EXPECT_EQ(page->GetStep(), 0);
    EXPECT_TRUE(chisel->IsVisible());
}

TEST_F(ChambreTest, TheDocumentBaseFreezesThePageWhichResumesExactlyWithItsMusic) {
    for (const bool menuBefore : {false, true}) {
        SCOPED_TRACE(menuBefore);
        // A puzzle started from the menu leaves it in place.
        if (menuBefore) {
            bench->StopPuzzle();
            ASSERT_TRUE(bench->CreateMenu());
        }
        ASSERT_TRUE(bench.Start("Chambre"));
        Puzzle* page = Page();
        Place(2);
        // The plaster in hand, then a press on the icon.
        bench.Click(Puzzle::TrayCentreX(0), kTrayY);
        ASSERT_EQ(page->GetHeldItem(), page->GetTool(0));
        const std::map<std::string, std::string> before = ScriptGlobalValues();
        CButtonItem& icon = page->GetDocumentButton();
        bench.Click(icon.GetX() + icon.GetWidth() / 2, icon.GetY() + icon.GetHeight() / 2);
        ASSERT_TRUE(page->IsMenuShown());
        const int heldX = page->GetTool(0)->GetX();
        EXPECT_EQ(UiMenuPage(), "BasePage");
        EXPECT_EQ(bench.Number("BaseDocFromPuzzleDestroy"), menuBefore ? 0.0f : 1.0f);
        EXPECT_EQ(bench.Number("BaseDocFromPuzzle"), 1.0f);

        // Frozen: the carried tool does not follow the mouse.
        bench.MoveMouse(300, 300);
        bench.Frames(10);
        EXPECT_EQ(page->GetTool(0)->GetX(), heldX);
        ASSERT_TRUE(ClickDocumentBaseReturn(bench));
        EXPECT_FALSE(page->IsMenuShown());
        EXPECT_EQ(bench->GetMenuPtr() != nullptr, menuBefore);
        EXPECT_TRUE(MusicPlaying());
        EXPECT_EQ(page->GetHeldItem(), page->GetTool(0));
        EXPECT_EQ(page->GetStep(), 1);
        EXPECT_EQ(page->GetBackgroundNumber(), 1);

        // Exactly where it was: the plaster goes on.
        const CDropPoint at = RoomPlace(0);
        bench.MoveMouse(at.x, at.y);
        bench.Frame();
        bench.Click(at.x, at.y);
        EXPECT_EQ(page->GetStep(), 2);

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

TEST_F(ChambreTest, APageWhoseDataIsMissingIsNotStarted) {
    for (const char* file : {"Fond - ChambreNB.jpg", "ITissu.spr", "Lit.spr"}) {
        SCOPED_TRACE(file);
        bench.Remove(file);
        EXPECT_FALSE(bench.Start("Chambre"));
        ASSERT_TRUE(bench.AddPuzzleData("Chambre"));
    }
    EXPECT_TRUE(bench.Start("Chambre"));
}

} // namespace
