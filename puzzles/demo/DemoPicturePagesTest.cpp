// The demo's message pot and portrait as a player sees them: the pot's message can be read, and the
// portrait shows a picture that its subtitle's band leaves in sight.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "puzzles/demo/DemoSolveFixture.h"
#include "puzzles/pictures/MessagePotPuzzle.h"
#include "puzzles/pictures/VisuPuzzle.h"

namespace {

class DemoPicturePagesTest : public CDemoSolveTest {
protected:
    // Whether the page shows the text in dark ink on a light ground, its strokes' top-left corner at
    // (x, y) and each font pixel `scale` page pixels square: every stroke dark, and the paper light
    // just above and below the line.
    bool ShowsInk(const std::string& text, int x, int y, int scale) {
        if (!GlyphsPass(text, x, y, scale,
                        [](bool stroke, DemoRgb c) { return !stroke || c.r + c.g + c.b <= 300; }))
            return false;
        // The paper around the line.
        const int width = PixelTextWidth(text, scale);
        for (int px = x - 3; px < x + width + 3; ++px)
            for (const int py : {y - 3, y + PixelTextHeight(scale) + 2})
                if (Seen(px, py).r + Seen(px, py).g + Seen(px, py).b < 500)
                    return false;
        return true;
    }
};

TEST_F(DemoPicturePagesTest, TheMessageOverTheSecondPotCanBeRead) {
    ASSERT_NO_FATAL_FAILURE(AddRoom({"Pot"}));
    ASSERT_NO_FATAL_FAILURE(EnterRoom());
    ASSERT_NO_FATAL_FAILURE(StartFromZone("pot"));
    ASSERT_NE(bench.PuzzleAs<CMessagePotPuzzle>(), nullptr);

    // The sheet lies at (220, 180), 200 pixels wide; each line centred on it, 2 pixels to the font
    // pixel.
    const std::pair<const char*, int> lines[] = {{"MEET ME", 210}, {"IN THE TOWER", 250}};
    for (const auto& [text, top] : lines) {
        const int left = 220 + (200 - PixelTextWidth(text, 2)) / 2;
        EXPECT_TRUE(ShowsInk(text, left, top, 2)) << text;
    }
    // The reading tells a line from another.
    EXPECT_FALSE(ShowsInk("IN THE TOWER", 220 + (200 - PixelTextWidth("IN THE TOWER", 2)) / 2, 210, 2));
    // A click ends the page and the room comes back.
    bench.Click(320, 240);
    ASSERT_TRUE(bench.RunUntil([&] { return bench.Puzzle() == nullptr; }, 400));
    EXPECT_TRUE(bench.RunUntil([&] { return bench->GetCurSceneName() != nullptr; }, 400));
}

TEST_F(DemoPicturePagesTest, ThePortraitShowsAFigureThatItsSubtitleLeavesInSight) {
    ASSERT_NO_FATAL_FAILURE(AddRoom({"Visu"}));
    ASSERT_TRUE(bench.SetStrings(FindPuzzleDataTable("Visu")->strings));
    ASSERT_NO_FATAL_FAILURE(EnterRoom());
    ASSERT_NO_FATAL_FAILURE(StartFromZone("picture"));
    ASSERT_NE(bench.PuzzleAs<CVisuPuzzle>(), nullptr);

    // Not one flat colour: across the middle of the page, left to right, the colour changes more than
    // twice (the wall, the frame, the canvas, the sitter).
    auto changes = [this](int y) {
        int n = 0;
        DemoRgb last = Seen(0, y);
        for (int x = 1; x < 640; ++x) {
            const DemoRgb c = Seen(x, y);
            const auto rgb = static_cast<std::uint32_t>((last.r << 16) | (last.g << 8) | last.b);
            if (!DemoNear(c, rgb, 24)) {
                ++n;
                last = c;
            }
        }
        return n;
    };
    EXPECT_GE(changes(220), 4);
    const std::vector<int> before = Patch(0, 0, 640, 400);

    // The first click shows the subtitle on its band at the bottom; the picture above stays as it was.
    bench.Click(320, 240);
    bench.MoveMouse(600, 20);
    bench.Frames(2);
    EXPECT_TRUE(DemoNear(Seen(5, 470), 0x000000, 16));
    EXPECT_EQ(Patch(0, 0, 640, 400), before);
    bench.Click(320, 240);
    ASSERT_TRUE(bench.RunUntil([&] { return bench.Puzzle() == nullptr; }, 400));
}

} // namespace
