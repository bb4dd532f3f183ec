// The demo's horse harness played as a player would: the turn of each tool read off its tray icon,
// its place read off the numbered tags on the horse, each tool carried there until it lights up,
// the wrong tool and the wrong place refused, and the last click on the head the ninth tag marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "puzzles/cheval/ChevalPuzzle.h"
#include "puzzles/demo/DemoSolveFixture.h"

namespace {

constexpr std::uint32_t kTagPlate = 0x201008;
constexpr std::uint32_t kIconAtRest = 0x184C98;
constexpr std::uint32_t kIconLit = 0xC09018;
constexpr std::uint32_t kTrayFloor = 0x202020;

class DemoSolveHorseTest : public CDemoSolveTest {
protected:
    // The numbered tags painted on the horse: dark plates about 17x21 with a digit on them, found
    // anywhere left of the tray; the digit's strokes start 3 pixels inside the plate. Digit: the
    // plate's middle.
    std::map<int, std::pair<int, int>> FindTags() {
        std::map<int, std::pair<int, int>> tags;
        for (const DemoBlob& plate : Blobs([](int x, int y, DemoRgb c) {
                 return (x < 465 || y > 174) && DemoNear(c, kTagPlate, 24);
             })) {
            const int left = plate.left, top = plate.top, right = plate.right, bottom = plate.bottom;
            if (right - left < 18 || right - left > 24 || bottom - top < 24 || bottom - top > 30)
                continue;
            for (int digit = 1; digit <= 9; ++digit)
                for (int dy = 2; dy <= 4; ++dy)
                    for (int dx = 2; dx <= 4; ++dx)
                        if (ReadsGlyphs(std::to_string(digit), left + dx, top + dy, 3))
                            tags[digit] = {(left + right) / 2, (top + bottom) / 2};
        }
        return tags;
    }

    // The tray's three rows of three cells; the middle of the cell whose icon shows the turn's number
    // on top, or (-1, -1).
    std::pair<int, int> FindIcon(int turn) {
        for (const int cy : {28, 85, 141})
            for (const int cx : {493, 551, 608})
                if (DemoNear(Seen(cx - 22, cy - 22), kIconAtRest, 24) &&
                    ReadsGlyphs(std::to_string(turn), cx - 25 + 17, cy - 25 + 2, 3))
                    return {cx, cy};
        return {-1, -1};
    }

    // Whether the tool carried under the mouse at (x, y) shows itself lit (over its place).
    bool Lit(int x, int y) { return DemoNear(Seen(x - 22, y - 22), kIconLit, 30); }
    bool Carried(int x, int y) { return Lit(x, y) || DemoNear(Seen(x - 22, y - 22), kIconAtRest, 30); }

    // Whether the tray cell around (x, y) shows only the tray.
    bool Empty(int x, int y) {
        int floor = 0;
        for (int py = y - 20; py < y + 20; ++py)
            for (int px = x - 20; px < x + 20; ++px)
                floor += DemoNear(Seen(px, py), kTrayFloor, 24) ? 1 : 0;
        return floor > 1500;
    }

    // Carries the held tool to (x, y) over a few frames.
    void MoveHeld(int x, int y) {
        bench.MoveMouse(x, y);
        bench.Frames(2);
    }
};

TEST_F(DemoSolveHorseTest, TheToolsGoOnInTheOrderAndToThePlacesTheirNumbersShow) {
    ASSERT_NO_FATAL_FAILURE(AddRoom({"Cheval"}));
    ASSERT_TRUE(bench.SetStrings(FindPuzzleDataTable("Cheval")->strings));
    ASSERT_NO_FATAL_FAILURE(EnterRoom());
    ASSERT_NO_FATAL_FAILURE(StartFromZone("horse"));
    CChevalPuzzle* horse = bench.PuzzleAs<CChevalPuzzle>();
    ASSERT_NE(horse, nullptr);
    // The pointer off the tray, whose hover labels would hide the icon under the one pointed at.
    bench.MoveMouse(300, 20);
    bench.Frames(2);

    // Nine tags: eight places and the head.
    const std::map<int, std::pair<int, int>> tags = FindTags();
    ASSERT_EQ(tags.size(), 9u);
    for (int turn = 1; turn <= 8; ++turn)
        ASSERT_NE(FindIcon(turn).first, -1) << "no icon shows " << turn;
    // The reading tells one number from another.
    EXPECT_FALSE(ReadsGlyphs("7", tags.at(1).first - 7, tags.at(1).second - 10, 3));
    EXPECT_TRUE(ReadsGlyphs("1", tags.at(1).first - 7, tags.at(1).second - 10, 3));
    EXPECT_TRUE(ReadsGlyphs("THE HEAD", 8, 276, 2));

    // The wrong tool first: the fourth on the first place stays dark, and its release there keeps
    // it in the hand; back on its tray cell it shows again where it was.
    {
        const auto [cx, cy] = FindIcon(4);
        const std::vector<int> cell = Patch(cx - 25, cy - 25, 50, 50);
        bench.Click(cx, cy);
        const auto [x, y] = tags.at(1);
        MoveHeld(x, y);
        EXPECT_FALSE(Lit(x, y));
        bench.Click(x, y);
        MoveHeld(x + 30, y + 20);
        EXPECT_TRUE(Carried(x + 30, y + 20)) << "the wrong tool was put down";
        EXPECT_EQ(horse->GetStep(), 0);
        MoveHeld(cx, cy);
        bench.Click(cx, cy);
        bench.MoveMouse(300, 20);
        bench.Frames(2);
        EXPECT_EQ(Patch(cx - 25, cy - 25, 50, 50), cell);
    }

    for (int turn = 1; turn <= 8; ++turn) {
        SCOPED_TRACE("turn " + std::to_string(turn));
        const auto [cx, cy] = FindIcon(turn);
        ASSERT_NE(cx, -1);
        bench.Click(cx, cy);
        // The next tag's place is the wrong one: dark there, and a release keeps the tool.
        const auto [wx, wy] = tags.at(turn + 1);
        MoveHeld(wx, wy);
        EXPECT_FALSE(Lit(wx, wy));
        bench.Click(wx, wy);
        EXPECT_EQ(horse->GetStep(), turn - 1);

        // Over the place its tag marks (or beside it, when the tag is beside a small place) the
        // tool lights up.
        auto [x, y] = tags.at(turn);
        MoveHeld(x, y);
        for (int dx = 4; !Lit(x, y) && dx <= 32; dx += 4) {
            x = tags.at(turn).first + dx;
            MoveHeld(x, y);
        }
        ASSERT_TRUE(Lit(x, y)) << "the tool never lights up by its tag";
        bench.Click(x, y);
        bench.MoveMouse(300, 20);
        bench.Frames(2);
        EXPECT_EQ(horse->GetStep(), turn);
        // The tool left the tray for good; its piece covers its tag where it has one.
        EXPECT_TRUE(Empty(cx, cy)) << "the tray still shows the tool";
        // The buckles close their pieces a moment later.
        bench.Wait(600);
    }
    const std::map<int, std::pair<int, int>> left = FindTags();
    EXPECT_EQ(left.size(), 4u) << "tags 1, 2, 6 (beside the small buckle) and 9 stay uncovered";

    // A click elsewhere than the head does nothing; the click on the head ends the page two seconds
    // later and the room comes back.
    bench.Click(tags.at(1).first, tags.at(1).second);
    bench.MoveMouse(300, 100);
    bench.Wait(2500);
    ASSERT_NE(bench.Puzzle(), nullptr);
    EXPECT_FALSE(horse->IsEnding());
    bench.Click(tags.at(9).first, tags.at(9).second);
    EXPECT_TRUE(horse->IsEnding());
    ASSERT_TRUE(bench.RunUntil([&] { return bench.Puzzle() == nullptr; }, 3000));
    EXPECT_TRUE(bench.RunUntil([&] { return bench->GetCurSceneName() != nullptr; }, 400));
}

} // namespace
