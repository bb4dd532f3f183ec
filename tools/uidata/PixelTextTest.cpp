#include "tools/uidata/PixelText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kBack = 0xFF204060;
constexpr std::uint32_t kInk = 0xFFFFFFFF;
constexpr std::uint32_t kEdge = 0xFF000000;

struct Canvas {
    Canvas(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, kBack) {}
    PixelCanvas View() { return {width, height, &pixels}; }
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // The bounding box of the pixels of that colour: left, top, right, bottom (inclusive); -1s when none.
    std::vector<int> Box(std::uint32_t colour) const {
        std::vector<int> box{width, height, -1, -1};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (At(x, y) == colour) {
                    box[0] = std::min(box[0], x);
                    box[1] = std::min(box[1], y);
                    box[2] = std::max(box[2], x);
                    box[3] = std::max(box[3], y);
                }
        if (box[2] < 0)
            return {-1, -1, -1, -1};
        return box;
    }
    int width;
    int height;
    std::vector<std::uint32_t> pixels;
};

TEST(PixelText, KnowsTheLabelsCharactersInEitherCase) {
    for (const char* text :
         {"Menu", "Purse", "Log", "Docs", "View", "Dress", "Exit", "Save", "Load", "Next", "Back", "Ok",
          "Cancel", "<>", "0123456789", "8 + 8 =", "3 * 7", "9 - 2", "?!.,:/'"})
        for (const char* c = text; *c; ++c)
            EXPECT_TRUE(PixelTextKnown(*c)) << text << " '" << *c << "'";
    EXPECT_FALSE(PixelTextKnown('~'));
    EXPECT_FALSE(PixelTextKnown('\0'));
}

TEST(PixelText, SizeOfATextAtEachScale) {
    struct Case {
        const char* text;
        int scale;
        int width;
    } cases[] = {{"", 1, 0}, {"A", 1, 5}, {"AB", 1, 11}, {"AB", 2, 22}, {"MENU", 1, 23}, {"OK", 3, 33}};
    for (const Case& c : cases)
        EXPECT_EQ(PixelTextWidth(c.text, c.scale), c.width) << c.text << " x" << c.scale;
    EXPECT_EQ(PixelTextHeight(1), 7);
    EXPECT_EQ(PixelTextHeight(4), 28);
}

TEST(PixelText, StrokesAtTheirPlaceWithAnOutlineAround) {
    Canvas canvas(20, 20);
    PixelTextStyle style;
    style.scaleX = 2;
    style.scaleY = 2;
    // "I": a bar across the top and the bottom, a stem down the middle.
    DrawPixelText(canvas.View(), "I", 5, 3, style);
    EXPECT_EQ(canvas.Box(kInk), (std::vector<int>{7, 3, 12, 16}));
    EXPECT_EQ(canvas.Box(kEdge), (std::vector<int>{6, 2, 13, 17}));
    // The stem's sides are outlined, its inside is ink, and what is far from it is untouched.
    EXPECT_EQ(canvas.At(9, 9), kInk);
    EXPECT_EQ(canvas.At(8, 9), kEdge);
    EXPECT_EQ(canvas.At(3, 9), kBack);

    // Without an outline only the strokes change.
    Canvas plain(20, 20);
    style.outline = 0;
    DrawPixelText(plain.View(), "I", 5, 3, style);
    EXPECT_EQ(plain.Box(kEdge), (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_EQ(plain.At(8, 9), kBack);
}

TEST(PixelText, ClipsToTheCanvasAndSkipsUnknownCharacters) {
    Canvas canvas(8, 8);
    // Mostly off the canvas on every side: nothing is written outside it.
    DrawPixelText(canvas.View(), "WWW", -12, -3, PixelTextStyle{});
    DrawPixelText(canvas.View(), "WWW", 5, 6, PixelTextStyle{});
    EXPECT_EQ(canvas.pixels.size(), 64u);
    EXPECT_NE(canvas.Box(kInk)[0], -1);

    Canvas unknown(20, 10);
    DrawPixelText(unknown.View(), "~~", 1, 1, PixelTextStyle{});
    EXPECT_EQ(unknown.Box(kInk), (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_EQ(unknown.Box(kEdge), (std::vector<int>{-1, -1, -1, -1}));
}

TEST(PixelText, FitsABoxAtTheLargestScaleAndCentresIt) {
    struct Case {
        const char* text;
        int width;
        int height;
        int margin;
        // The ink's width and height; 0 when the text cannot fit.
        int inkWidth;
        int inkHeight;
    } cases[] = {
        // Square scales while one of 2 or more fits.
        {"OK", 50, 30, 1, 33, 21},
        {"Exit", 77, 77, 1, 69, 21},
        // At scale 1 twice as tall as wide when that fits, else plain.
        {"Menu", 40, 40, 1, 23, 14},
        {"Cancel", 50, 12, 1, 35, 7},
        // Too narrow for even scale 1.
        {"Cancel", 30, 30, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.width) + "x" + std::to_string(c.height));
        Canvas canvas(c.width, c.height);
        const bool drawn = DrawPixelTextInBox(canvas.View(), c.text, 0, 0, c.width, c.height, c.margin, {});
        EXPECT_EQ(drawn, c.inkWidth > 0);
        const std::vector<int> box = canvas.Box(kInk);
        if (!drawn) {
            EXPECT_EQ(box[0], -1);
            EXPECT_EQ(canvas.Box(kEdge)[0], -1);
            continue;
        }
        EXPECT_EQ(box[2] - box[0] + 1, c.inkWidth);
        EXPECT_EQ(box[3] - box[1] + 1, c.inkHeight);
        // Centred: the space on either side differs by a pixel at most.
        EXPECT_LE(std::abs(box[0] - (c.width - 1 - box[2])), 1);
        // The outline stays inside the box.
        const std::vector<int> edge = canvas.Box(kEdge);
        EXPECT_GE(edge[0], 0);
        EXPECT_LT(edge[2], c.width);
        EXPECT_GE(edge[1], 0);
        EXPECT_LT(edge[3], c.height);
    }
}

} // namespace
