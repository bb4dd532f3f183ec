// The demo's king's bedroom restored as a player would: each tool in the tray has a colour, the room
// paints the places of the tools it now needs in their colours (and names them), and each tool is
// carried with clicks onto the place of its colour, on the data the build wrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "game/core/Game.h"
#include "puzzles/chambre/ChambreDuRoiPuzzle.h"
#include "puzzles/demo/DemoSolveFixture.h"
#include "scene/level/Scene.h"
#include "tools/puzzledata/PuzzleData.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// The tray along the bottom, and the line through its tools.
constexpr std::uint32_t kTray = 0x302010;
constexpr int kTrayTop = 440;
constexpr int kTrayLine = 461;
// The room above the tray; a point of its side wall, whose colour tells the pictures apart.
constexpr int kRoomBottom = 432;
constexpr int kProbeX = 620;
constexpr int kProbeY = 20;
// A place is a patch of this size all in the tool's colour.
constexpr int kPatch = 7;

std::uint32_t Rgb(DemoRgb c) {
    return static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
}

struct TrayTool {
    int x;
    DemoRgb colour;
};

class DemoSolveBedroomTest : public CDemoSolveTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(AddRoom({"Chambre"}));
        ASSERT_TRUE(bench.SetStrings(FindPuzzleDataTable("Chambre")->strings));
        ASSERT_NO_FATAL_FAILURE(EnterRoom());
        ASSERT_NO_FATAL_FAILURE(StartFromZone("bedroom"));
        ASSERT_NE(bench.PuzzleAs<CChambreDuRoiPuzzle>(), nullptr);
        Away();
    }

    // The mouse over the side wall, away from the tray and every place.
    void Away() {
        bench.MoveMouse(kProbeX, 300);
        bench.Frames(2);
    }

    // The page as shown, once per look.
    std::vector<DemoRgb> Look() {
        std::vector<DemoRgb> page;
        page.reserve(static_cast<std::size_t>(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                page.push_back(Seen(x, y));
        return page;
    }

    // The tools lying in the tray, left to right: their middles and colours.
    std::vector<TrayTool> TrayTools(const std::vector<DemoRgb>& page) {
        std::vector<TrayTool> tools;
        int start = -1;
        for (int x = 0; x <= kWidth; ++x) {
            const bool tool = x < kWidth && !DemoNear(page[kTrayLine * kWidth + x], kTray, 24);
            if (tool && start < 0)
                start = x;
            if (!tool && start >= 0) {
                if (x - start >= 10)
                    tools.push_back({(start + x) / 2, page[kTrayLine * kWidth + (start + x) / 2]});
                start = -1;
            }
        }
        return tools;
    }

    // The middle of the first patch of the room in that colour; (-1, -1) when the room shows none.
    static std::pair<int, int> PlaceOf(const std::vector<DemoRgb>& page, DemoRgb colour) {
        const std::uint32_t rgb = Rgb(colour);
        auto near = [&](int x, int y) { return DemoNear(page[y * kWidth + x], rgb, 28); };
        for (int y = 0; y + kPatch <= kRoomBottom; ++y)
            for (int x = 0; x + kPatch <= kWidth; ++x) {
                if (!near(x, y))
                    continue;
                bool all = true;
                for (int dy = 0; dy < kPatch && all; ++dy)
                    for (int dx = 0; dx < kPatch && all; ++dx)
                        all = near(x + dx, y + dy);
                if (all)
                    return {x + kPatch / 2, y + kPatch / 2};
            }
        return {-1, -1};
    }

    // Whether the tool carried at the mouse shows its white rim (it may be put down there).
    bool RimLit(int x, int y) {
        return DemoNear(Seen(x - 14, y), 0xFFFFFF, 30) && DemoNear(Seen(x + 14, y), 0xFFFFFF, 30);
    }
};

TEST_F(DemoSolveBedroomTest, EachToolGoesOnThePlacesPaintedInItsColour) {
    auto* page = bench.PuzzleAs<CChambreDuRoiPuzzle>();
    std::vector<DemoRgb> shown = Look();
    ASSERT_EQ(TrayTools(shown).size(), 12u);
    DemoRgb room = Seen(kProbeX, kProbeY);

    for (int placed = 0; placed < 12; ++placed) {
        SCOPED_TRACE(placed);
        // The tools whose places the room shows now: three at a time, a group after another.
        std::vector<std::pair<TrayTool, std::pair<int, int>>> open;
        for (const TrayTool& tool : TrayTools(shown)) {
            const auto place = PlaceOf(shown, tool.colour);
            if (place.first >= 0)
                open.push_back({tool, place});
        }
        ASSERT_EQ(open.size(), static_cast<std::size_t>(3 - placed % 3)) << "tools with a place shown";
        const auto& [tool, place] = open.front();

        bench.Click(tool.x, kTrayLine);
        if (placed == 0) {
            // A wrong place first: over another tool's place the rim stays dark, and letting go there
            // keeps the tool in hand.
            const auto [wx, wy] = open[1].second;
            bench.MoveMouse(wx, wy);
            bench.Frames(2);
            EXPECT_FALSE(RimLit(wx, wy));
            bench.Click(wx, wy);
            bench.MoveMouse(kProbeX, 300);
            bench.Frames(2);
            EXPECT_TRUE(DemoNear(Seen(kProbeX, 300), Rgb(tool.colour))) << "the tool is no longer carried";
            EXPECT_TRUE(DemoNear(Seen(kProbeX, kProbeY), Rgb(room), 8)) << "the room changed";
        }
        bench.MoveMouse(place.first, place.second);
        bench.Frames(2);
        EXPECT_TRUE(RimLit(place.first, place.second)) << "no sign that the tool may go there";
        bench.Click(place.first, place.second);
        Away();

        // The room changes and the tool has left the tray.
        shown = Look();
        const DemoRgb now = Seen(kProbeX, kProbeY);
        EXPECT_FALSE(DemoNear(now, Rgb(room), 24)) << "the room did not change";
        room = now;
        EXPECT_EQ(TrayTools(shown).size(), static_cast<std::size_t>(11 - placed));
        if (placed < 11) {
            EXPECT_EQ(page->GetStep(), placed + 1);
        }
    }

    // Restored: the page ends two seconds later and the room comes back.
    ASSERT_TRUE(bench.RunUntil([&] { return bench.Puzzle() == nullptr; }, 3000));
    EXPECT_TRUE(bench.RunUntil([&] { return bench->GetCurSceneName() != nullptr; }, 400));
    EXPECT_STREQ(bench->GetCurSceneName(), "Room");
}

} // namespace
