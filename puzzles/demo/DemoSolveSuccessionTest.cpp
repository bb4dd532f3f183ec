// The demo's succession portraits solved as a player would: the titles written on the portraits in
// the row and under the picture's frames read off the screen, each portrait carried with clicks into
// the frame of its title and the crowns into the others, on the data the build wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "game/core/Game.h"
#include "puzzles/demo/DemoSolveFixture.h"
#include "puzzles/succession/SuccessionPuzzle.h"
#include "scene/level/Scene.h"
#include "tools/puzzledata/PuzzleData.h"
#include "tools/uidata/PixelText.h"
#include "ui/testing/UiTestSupport.h"

namespace {

// The frames of the picture as the page shows them (left, top, right, bottom).
struct Box {
    int left, top, right, bottom;
};
constexpr Box kFrames[11] = {
    {166, 336, 208, 394}, {269, 336, 311, 394}, {552, 335, 594, 393}, {31, 232, 73, 290},
    {31, 140, 73, 198},   {117, 140, 159, 198}, {302, 141, 344, 199}, {479, 141, 521, 199},
    {166, 233, 208, 291}, {72, 335, 114, 393},  {410, 336, 452, 394},
};
constexpr std::uint32_t kPortraitFrame = 0xC0A060;
constexpr std::uint32_t kCrownFrame = 0x806040;
constexpr std::uint32_t kGold = 0xE0C020;
constexpr std::uint32_t kDocumentIcon = 0x2040C0;
// The row at the bottom: eleven places of 44x60, 50 pixels apart.
constexpr int kRowCount = 11;
constexpr int kRowLeft = 48;
constexpr int kRowStep = 50;
constexpr int kRowTop = 415;
constexpr int kPieceWidth = 44;
constexpr int kPieceHeight = 60;

class DemoSolveSuccessionTest : public CDemoSolveTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(AddRoom({"Succession"}));
        // The introduction's line as the demo's dialogue index gives it, and the places' names.
        const PuzzleDataTable* table = FindPuzzleDataTable("Succession");
        ASSERT_NE(table, nullptr);
        ASSERT_NO_FATAL_FAILURE(UseDemoDialogues(table->strings));
        ASSERT_NO_FATAL_FAILURE(EnterRoom());
        ASSERT_NO_FATAL_FAILURE(StartFromZone("succession"));
        ASSERT_NE(bench.PuzzleAs<CSuccessionPuzzle>(), nullptr);
    }

    // The first of the texts shown at that scale with its top-left corner in the rectangle; empty
    // when none is.
    std::string Reads(const std::vector<std::string>& texts, int left, int top, int right, int bottom,
                      int scaleX, int scaleY) {
        for (const std::string& text : texts)
            for (int y = top; y <= bottom; ++y)
                for (int x = left; x <= right; ++x)
                    if (ShowsText(text, x, y, scaleX, scaleY))
                        return text;
        return "";
    }

    // Who a piece shows whose top-left corner lies about at (x, y): the title written at its top
    // ("PRIN-" and "CESS" on two smaller lines are the princess), "CROWN" for a gold piece, empty when
    // neither shows.
    std::string PieceAt(int x, int y) {
        const std::string title = Reads({"KING", "QUEEN", "PRINCE", "DUKE"}, x - 2, y, x + 22, y + 12, 1, 2);
        if (title.empty() && !Reads({"PRIN-"}, x - 2, y, x + 22, y + 8, 1, 1).empty())
            return Reads({"CESS"}, x - 2, y + 8, x + 22, y + 20, 1, 1).empty() ? "" : "PRINCESS";
        if (!title.empty())
            return title;
        int gold = 0;
        for (int py = y + 2; py < y + kPieceHeight - 2; py += 2)
            for (int px = x + 2; px < x + kPieceWidth - 2; px += 2)
                gold += DemoNear(Seen(px, py), kGold, 30) ? 1 : 0;
        return gold > 200 ? "CROWN" : "";
    }
    std::string InRow(int k) { return PieceAt(kRowLeft + kRowStep * k, kRowTop); }
    // The piece a frame holds, centred in it.
    std::string InFrame(int f) {
        const Box& b = kFrames[f];
        return PieceAt((b.left + b.right) / 2 - kPieceWidth / 2, (b.top + b.bottom) / 2 - kPieceHeight / 2);
    }
    // The title written under a frame.
    std::string FrameTitle(int f) {
        const Box& b = kFrames[f];
        return Reads({"KING", "QUEEN", "PRINCESS", "PRINCE", "DUKE", "CROWN"}, b.left - 32, b.bottom + 1,
                     b.right + 2, b.bottom + 8, 2, 2);
    }
    bool DocumentIconShown() {
        for (int y = 5; y < 40; ++y)
            for (int x = 5; x < 40; ++x)
                if (DemoNear(Seen(x, y), kDocumentIcon, 30))
                    return true;
        return false;
    }
    // A click on a piece takes it; a click on a place puts it down.
    void Carry(int fromX, int fromY, int toX, int toY) {
        bench.Click(fromX, fromY);
        bench.MoveMouse((fromX + toX) / 2, (fromY + toY) / 2);
        bench.Frame();
        bench.Click(toX, toY);
        bench.MoveMouse(620, 300);
        bench.Frames(2);
    }
    void RowToFrame(int k, int f) {
        const Box& b = kFrames[f];
        Carry(kRowLeft + kRowStep * k + kPieceWidth / 2, kRowTop + kPieceHeight / 2, (b.left + b.right) / 2,
              (b.top + b.bottom) / 2);
    }
};

TEST_F(DemoSolveSuccessionTest, EachPortraitGoesToTheFrameOfItsTitleAndTheCrownsFillTheRest) {
    auto* page = bench.PuzzleAs<CSuccessionPuzzle>();
    // The introduction speaks over a black band: the icon waits for it, and a click on the row
    // takes nothing.
    EXPECT_FALSE(DocumentIconShown());
    bench.Click(kRowLeft + kPieceWidth / 2, kRowTop + kPieceHeight / 2);
    ASSERT_TRUE(bench.RunUntil([&] { return DocumentIconShown(); }, 5000));
    bench.MoveMouse(620, 300);
    bench.Frames(2);

    // What the row holds: five portraits of five titles, six crowns.
    std::map<std::string, int> portraits;
    std::vector<int> crowns;
    for (int k = 0; k < kRowCount; ++k) {
        const std::string piece = InRow(k);
        SCOPED_TRACE(k);
        ASSERT_FALSE(piece.empty()) << "the row's piece is not readable";
        if (piece == "CROWN")
            crowns.push_back(k);
        else
            EXPECT_TRUE(portraits.emplace(piece, k).second) << piece << " twice";
    }
    ASSERT_EQ(portraits.size(), 5u);
    ASSERT_EQ(crowns.size(), 6u);

    // What the frames are for, as written under them.
    std::map<std::string, int> portraitFrames;
    std::vector<int> crownFrames;
    for (int f = 0; f < 11; ++f) {
        SCOPED_TRACE(f);
        const Box& b = kFrames[f];
        const DemoRgb ground = Seen((b.left + b.right) / 2, (b.top + b.bottom) / 2);
        EXPECT_TRUE(DemoNear(ground, kPortraitFrame, 30) || DemoNear(ground, kCrownFrame, 30))
            << "no empty frame shows there";
        const std::string title = FrameTitle(f);
        ASSERT_FALSE(title.empty()) << "the frame's title is not readable";
        if (title == "CROWN")
            crownFrames.push_back(f);
        else
            EXPECT_TRUE(portraitFrames.emplace(title, f).second) << title << " twice";
    }
    ASSERT_EQ(crownFrames.size(), 6u);
    for (const auto& [title, k] : portraits)
        ASSERT_EQ(portraitFrames.count(title), 1u) << "no frame for the " << title;

    // A wrong answer first: the king and the queen in each other's frame, everything else right.
    // Every frame is full, and still the page goes on.
    const int king = portraits.at("KING"), queen = portraits.at("QUEEN");
    RowToFrame(king, portraitFrames.at("QUEEN"));
    RowToFrame(queen, portraitFrames.at("KING"));
    for (const auto& [title, k] : portraits)
        if (title != "KING" && title != "QUEEN")
            RowToFrame(k, portraitFrames.at(title));
    for (std::size_t i = 0; i < crowns.size(); ++i)
        RowToFrame(crowns[i], crownFrames[i]);
    for (int f = 0; f < 11; ++f)
        EXPECT_FALSE(InFrame(f).empty()) << "frame " << f << " shows no piece";
    EXPECT_EQ(InFrame(portraitFrames.at("QUEEN")), "KING");
    EXPECT_EQ(InFrame(portraitFrames.at("DUKE")), "DUKE");
    bench.Wait(3000);
    ASSERT_NE(bench.Puzzle(), nullptr) << "the page ended on a wrong succession";
    EXPECT_FALSE(page->IsEnding());

    // A portrait in its own frame stays there.
    const Box& duke = kFrames[portraitFrames.at("DUKE")];
    bench.Click((duke.left + duke.right) / 2, (duke.top + duke.bottom) / 2);
    bench.MoveMouse(620, 300);
    bench.Frames(2);
    EXPECT_EQ(InFrame(portraitFrames.at("DUKE")), "DUKE");
    EXPECT_EQ(page->GetState(), 0);

    // Put right: the king back to the row, the queen to her frame, the king to his.
    const Box& queensFrame = kFrames[portraitFrames.at("QUEEN")];
    const Box& kingsFrame = kFrames[portraitFrames.at("KING")];
    Carry((queensFrame.left + queensFrame.right) / 2, (queensFrame.top + queensFrame.bottom) / 2,
          kRowLeft + kRowStep * king + kPieceWidth / 2, kRowTop + kPieceHeight / 2);
    EXPECT_EQ(InRow(king), "KING");
    Carry((kingsFrame.left + kingsFrame.right) / 2, (kingsFrame.top + kingsFrame.bottom) / 2,
          (queensFrame.left + queensFrame.right) / 2, (queensFrame.top + queensFrame.bottom) / 2);
    EXPECT_EQ(InFrame(portraitFrames.at("QUEEN")), "QUEEN");
    RowToFrame(king, portraitFrames.at("KING"));
    EXPECT_EQ(InFrame(portraitFrames.at("KING")), "KING");

    // Two seconds later the page ends and the room comes back.
    EXPECT_TRUE(page->IsEnding());
    ASSERT_TRUE(bench.RunUntil([&] { return bench.Puzzle() == nullptr; }, 3000));
    EXPECT_TRUE(bench.RunUntil([&] { return bench->GetCurSceneName() != nullptr; }, 400));
    EXPECT_STREQ(bench->GetCurSceneName(), "Room");
}

} // namespace
