/*
 * Drives the font manager from creation to drawing on a 16-bit memory surface that stands in for
 * the screen. The fixture makes the eight game fonts and pins the screen to the surface's 320 by
 * 240, so boxes reaching the screen's edge are predictable. Expected sizes come from GDI line
 * heights and from the width of a single laid-out span, which the helpers LineHeight and LineWidth
 * supply. The surface logs its calls, and that log shows in what order the lock and the device
 * context are handled.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/SurfaceDC.h"
#include "media/text/FontManager.h"

namespace {

// Fills the surface at the start, so a pixel that still holds it was never drawn on.
constexpr std::uint16_t kSentinel = 0x1234;
// The tests address these by position: index 0 is 16 pixels, 1 is 20, 3 is 12 and 6 is 37.
const int kGameSizes[] = {16, 20, 30, 12, 20, 25, 37, 15};

// A 16-bit memory surface that hands out device contexts and records the calls it gets.
class CMemorySurface : public CFontSurface {
public:
    // The width is widened to size_t before the multiplication, so the product is not formed in
    // int.
    CMemorySurface(int w, int h) : width(w), height(h), pixels(size_t(w) * h, kSentinel) {}
    HDC GetDC() override {
        calls += "G";
        // A row takes two bytes per pixel, 640 bytes at width 320. The request is logged before
        // the outcome is known, so a refused one shows up as well.
        return hasDC ? HostCreateSurfaceDC({pixels.data(), width, height, width * 2, true}) : nullptr;
    }
    void ReleaseDC(HDC dc) override {
        calls += "R";
        HostReleaseSurfaceDC(dc);
    }
    void Lock() override { calls += "L"; }
    void Unlock() override { calls += "U"; }
    std::uint16_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }

    int width, height;
    std::vector<std::uint16_t> pixels;
    // One letter per call in call order; comparing the whole string checks the order as well as
    // the number of calls.
    std::string calls;
    bool hasDC = true;
};

struct Fixture {
    CFontManager fonts;
    CMemorySurface surface{320, 240};
    Fixture() {
        fonts.SetScreenSizeSource([] { return SIZE{320, 240}; });
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_TRUE(fonts.Create("Times New Roman", 8, kGameSizes, ANSI_CHARSET));
    }
    // The font's line height as GDI reports it.
    int LineHeight(int index) {
        HDC dc = surface.GetDC();
        HGDIOBJ old = SelectObject(dc, fonts.GetFont(index));
        TEXTMETRICA tm{};
        GetTextMetricsA(dc, &tm);
        // The earlier object goes back before the context is released, so the font is not left
        // selected in it.
        SelectObject(dc, old);
        surface.ReleaseDC(dc);
        // Hides this helper's own G and R from the log. It also drops whatever was logged before,
        // so a test must read the log before asking for a line height.
        surface.calls.clear();
        return tm.tmHeight;
    }
    // The laid-out width of a one-line text, from a span covering it.
    int LineWidth(const char* text, int index) {
        std::vector<CFontRun> runs(1);
        runs[0].Span = text;
        runs[0].Length = static_cast<int>(std::string(text).size());
        // Far wider than the texts used here, so they stay on one line.
        CFontBox box{0, 0, 10000, 1000};
        EXPECT_TRUE(fonts.LayoutRuns(&box, &surface, text, &runs, index, 0, 0, false));
        EXPECT_EQ(runs.size(), 1u);
        // A failed EXPECT does not stop the test, so the empty case needs its own answer before
        // runs[0] is read.
        return runs.empty() ? 0 : runs[0].Rect.right - runs[0].Rect.left;
    }
};

TEST(FontManager, CreatesTheFontsOfTheFaceAndRefusesBadIndices) {
    Fixture fx;
    EXPECT_EQ(fx.fonts.GetFontCount(), 8);
    EXPECT_EQ(fx.fonts.GetFace(), "Times New Roman");
    EXPECT_EQ(fx.fonts.GetScreenWidth(), 320);
    EXPECT_EQ(fx.fonts.GetFormatter().Banner(), "Tarn Text Library Version 2.57.01");
    for (int i = 0; i < 8; ++i) {
        // Stops here on a missing font, before LineHeight would select a null handle.
        ASSERT_NE(fx.fonts.GetFont(i), nullptr);
        EXPECT_EQ(fx.LineHeight(i), kGameSizes[i]);
    }
    CFontBox box{0, 0, -1, -1};
    // With eight fonts the last index is 7, so 8 is the first one out of range.
    EXPECT_FALSE(fx.fonts.MeasureBox(&box, &fx.surface, "abc", 8, 0, 0, false));
    EXPECT_FALSE(fx.fonts.MeasureBox(&box, &fx.surface, "abc", -1, 0, 0, false));
    EXPECT_FALSE(fx.fonts.MeasureBox(&box, &fx.surface, nullptr, 0, 0, 0, false));
    EXPECT_FALSE(fx.fonts.MeasureBox(nullptr, &fx.surface, "abc", 0, 0, 0, false));
    EXPECT_EQ(fx.fonts.MeasureText(100, &fx.surface, "abc", 8, 0, 0, false), 0);
    // The refusals come before the surface is touched: no device context was requested.
    EXPECT_TRUE(fx.surface.calls.empty());

    fx.fonts.Clear();
    EXPECT_EQ(fx.fonts.GetFontCount(), 0);
    EXPECT_EQ(fx.fonts.GetFont(0), nullptr);
    EXPECT_EQ(fx.fonts.GetFace(), "");
}

TEST(FontManager, FontsMadeAgainMeasureWithTheirOwnWidths) {
    Fixture fx;
    const char* text = "Le manoir de Belvarenne";
    const int small = fx.LineWidth(text, 3); // 12 pixels
    fx.fonts.Clear();
    // The formatter forgets the deleted font: a new one may come back under the same handle.
    EXPECT_EQ(fx.fonts.GetFormatter().Font.Handle(), nullptr);
    // The renderer holds the width table of its font, and CTextFont::Select rebuilds it only when
    // the handle differs. A remembered handle that GDI reused would keep the 12-pixel widths.
    EXPECT_EQ(fx.fonts.GetFormatter().Font.Renderer(), nullptr);
    const int large[] = {37};
    ASSERT_TRUE(fx.fonts.Create("Times New Roman", 1, large, ANSI_CHARSET));
    EXPECT_EQ(fx.fonts.GetFormatter().Font.Handle(), nullptr);
    // 37 pixels against 12 is a ratio of about 3, so twice the width leaves room for rounding,
    // while stale widths would give equal results.
    EXPECT_GT(fx.LineWidth(text, 0), 2 * small);
}

TEST(FontManager, MeasureBoxIsTheDrawnBoxPlusOnePixel) {
    Fixture fx;
    const char* text = "Le manoir de Belvarenne";
    int width = fx.LineWidth(text, 1);
    CFontBox box{0, 0, -1, -1};
    ASSERT_TRUE(fx.fonts.MeasureBox(&box, &fx.surface, text, 1, 0, 0, false));
    EXPECT_EQ(box.x, 0);
    EXPECT_EQ(box.y, 0);
    EXPECT_EQ(box.width, width + 1);
    // The 20-pixel font gives a box 21 pixels high.
    EXPECT_EQ(box.height, fx.LineHeight(1) + 1);

    // From another origin the size is the same.
    CFontBox moved{40, 30, -1, -1};
    ASSERT_TRUE(fx.fonts.MeasureBox(&moved, &fx.surface, text, 1, 0, 0, false));
    EXPECT_EQ(moved.x, 40);
    // The width does not include the offset of 40; it is a size, not a right edge.
    EXPECT_EQ(moved.width, width + 1);
}

TEST(FontManager, MeasureBoxStopsAtTheScreensEdge) {
    Fixture fx;
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "mot ";
    CFontBox toEdge{0, 0, -1, -1};
    CFontBox wider{0, 0, 100000, -1};
    ASSERT_TRUE(fx.fonts.MeasureBox(&toEdge, &fx.surface, text.c_str(), 0, 0, 0, false));
    ASSERT_TRUE(fx.fonts.MeasureBox(&wider, &fx.surface, text.c_str(), 0, 0, 0, false));
    // The 320 pixels of the screen plus the one added pixel.
    EXPECT_LE(toEdge.width, 321);
    // Over two line heights proves that the text wrapped instead of running past the edge.
    EXPECT_GT(toEdge.height, 2 * fx.LineHeight(0));
    // Laid out to the same edge; the given width stands for a right edge in the union.
    EXPECT_EQ(wider.height, toEdge.height);
    EXPECT_EQ(wider.width, 100000 + 1);
}

TEST(FontManager, LayoutRunsGivesEachSpanItsPiecesLineByLine) {
    Fixture fx;
    const char* text = "alpha beta gamma delta";
    // The box ends inside "gamma": "alpha beta" fits, "gamma" wraps.
    int upToGamma = fx.LineWidth("alpha beta gam", 0);
    std::vector<CFontRun> runs(3);
    // Characters 6 to 15 of the text; the span after it covers 8 to 10 and so lies wholly inside.
    runs[0] = {7, text + 6, "", 10, {}}; // "beta gamma": wraps over two lines
    runs[1] = {8, text + 8, "", 3, {}};  // "ta " overlaps it: refused
    runs[2] = {9, text + 17, "", 5, {}}; // "delta"
    CFontBox box{10, 20, upToGamma, 200};
    ASSERT_TRUE(fx.fonts.LayoutRuns(&box, &fx.surface, text, &runs, 0, 0, 0, false));
    // Two pieces from span 7, none from the refused span 8 and one from span 9; that this equals
    // the number of spans given is a coincidence.
    ASSERT_EQ(runs.size(), 3u);
    int h = fx.LineHeight(0);
    EXPECT_EQ(runs[0].Id, 7);
    EXPECT_EQ(runs[0].Text, "beta");
    EXPECT_EQ(runs[0].Length, 4);
    EXPECT_EQ(runs[0].Rect.top, 20);
    EXPECT_EQ(runs[0].Rect.bottom, 20 + h);
    // "alpha " precedes it on the line, so it starts to the right of the box's edge at 10.
    EXPECT_GT(runs[0].Rect.left, 10);
    // Both pieces keep the Id of their span, which is how a caller can tell what they belong to.
    EXPECT_EQ(runs[1].Id, 7);
    EXPECT_EQ(runs[1].Text, "gamma");
    EXPECT_EQ(runs[1].Rect.left, 10);
    // One pixel separates the lines: with the 16-pixel font the second line starts at 20 + 16 + 1
    // = 37.
    EXPECT_EQ(runs[1].Rect.top, 20 + h + 1);
    EXPECT_EQ(runs[2].Id, 9);
    EXPECT_EQ(runs[2].Text, "delta");
    EXPECT_EQ(runs[2].Rect.top, runs[1].Rect.top);
    // The blank between the two words belongs to neither span, so it leaves a gap between the
    // rectangles.
    EXPECT_GT(runs[2].Rect.left, runs[1].Rect.right);
    fx.fonts.ClearRuns(&runs);
    EXPECT_TRUE(runs.empty());
}

TEST(FontManager, MeasureTextIsTheHeightOfTheLinesWithTheirSpacing) {
    Fixture fx;
    for (int index : {0, 3, 6}) {
        int h = fx.LineHeight(index);
        // The spacing counts between lines only: 33 for the 16-pixel font, 25 for the 12 and 75
        // for the 37.
        EXPECT_EQ(fx.fonts.MeasureText(300, &fx.surface, "un\ndeux", index, 0, 0, false), 2 * h + 1);
        EXPECT_EQ(fx.fonts.MeasureText(300, &fx.surface, "un", index, 0, 0, false), h);
    }
    // An empty text gives the same 0 as a failed measurement.
    EXPECT_EQ(fx.fonts.MeasureText(300, &fx.surface, "", 0, 0, 0, false), 0);
}

TEST(FontManager, UnlocksAroundTheDeviceContextAndCopesWithoutOne) {
    Fixture fx;
    CFontBox box{0, 0, -1, -1};
    fx.surface.calls.clear();
    ASSERT_TRUE(fx.fonts.MeasureBox(&box, &fx.surface, "abc", 0, 0, 0, true));
    // The caller's lock is given up before the context is taken and is restored after its release.
    EXPECT_EQ(fx.surface.calls, "UGRL");
    fx.surface.calls.clear();
    ASSERT_TRUE(fx.fonts.MeasureBox(&box, &fx.surface, "abc", 0, 0, 0, false));
    EXPECT_EQ(fx.surface.calls, "GR");

    fx.surface.hasDC = false;
    fx.surface.calls.clear();
    CFontBox none{0, 0, -1, -1};
    EXPECT_FALSE(fx.fonts.MeasureBox(&none, &fx.surface, "abc", 0, 0, 0, true));
    // The lock comes back on failure too, and no release is made for a context that was never
    // given.
    EXPECT_EQ(fx.surface.calls, "UGL");
    EXPECT_EQ(fx.fonts.MeasureText(100, &fx.surface, "abc", 0, 0, 0, false), 0);
    // Measuring never leaves drawing switched off.
    EXPECT_TRUE(fx.fonts.GetFormatter().DrawEnabled);
}

TEST(FontManager, DrawnTextStaysInsideItsMeasuredBoxInTheTextColour) {
    Fixture fx;
    const char* text = "Hola, Vendral: bienvenue au manoir.";
    // Away from the surface's edges, so ink spilling to the left or above would land on pixels
    // that are counted.
    const int x = 12, y = 9;
    CFontBox box{x, y, -1, -1};
    ASSERT_TRUE(fx.fonts.MeasureBox(&box, &fx.surface, text, 2, CTextFormatter::kAlignLeft, 0, false));

    // Drawn as the text item does: box, alignment, colour and text on the formatter, then the font.
    CTextFormatter& f = fx.fonts.GetFormatter();
    // The measured box holds a size, the formatter's a right and bottom edge, hence the sums.
    f.Box = RECT{box.x, box.y, box.x + box.width, box.y + box.height};
    f.HorizontalAlign = CTextFormatter::kAlignLeft;
    f.VerticalAlign = CTextFormatter::kAlignTop;
    f.TextColor = RGB(255, 255, 0);
    f.Text = text;
    f.TextLength = static_cast<int>(std::string(text).size());
    HDC dc = fx.surface.GetDC();
    f.Font.Select(dc, fx.fonts.GetFont(2));
    ASSERT_TRUE(f.DrawText(dc, nullptr, nullptr));
    fx.surface.ReleaseDC(dc);

    // Full red and green in 5-6-5 bits: 0xF800 + 0x07E0.
    const std::uint16_t yellow = 0xFFE0;
    int inside = 0, outside = 0, other = 0;
    for (int py = 0; py < fx.surface.height; ++py)
        for (int px = 0; px < fx.surface.width; ++px) {
            std::uint16_t p = fx.surface.At(px, py);
            if (p == kSentinel)
                continue;
            // Colour is judged before position, so a blended edge pixel counts as other wherever
            // it lies.
            if (p != yellow)
                ++other;
            else if (px >= box.x && px < box.x + box.width && py >= box.y && py < box.y + box.height)
                ++inside;
            else
                ++outside;
        }
    // Without this a blank surface would pass the two checks below.
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(other, 0);
}

} // namespace
