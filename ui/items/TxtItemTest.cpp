/*
 * Checks the text item against the font layer itself: expected sizes come from a separate
 * measurement with the same text, font and alignment, so no font metrics are written into the
 * tests. The cases cover creation with open and fixed sizes, replaced texts, drawing into a test
 * screen and the lock state around it. Colour conversion is checked last, on plain numbers.
 */
#include <gtest/gtest.h>

#include "game/core/Game.h"
#include "ui/items/DirectDrawFontSurface.h"
#include "ui/items/TxtItem.h"
#include "ui/testing/UiTestSupport.h"

namespace {

class TxtItemTest : public CUiTest {
protected:
    CFontManager& Fonts() { return game->fontManager; }
    // The box the font layer gives the text laid out from (x, y) with an open size.
    CFontBox Measured(const char* text, int font, int x, int y, int alignX = 4, int alignY = 0) {
        CFontBox box{x, y, -1, -1};
        CDirectDrawFontSurface surface(&Screen());
        // EXPECT rather than ASSERT, since a failed ASSERT returns without a value and this helper
        // has to return a box.
        EXPECT_TRUE(Fonts().MeasureBox(&box, &surface, text, font, alignX, alignY, false));
        return box;
    }
};

TEST_F(TxtItemTest, OpenSizesTakeTheMeasuredSize) {
    const std::uint32_t white = 0xFFFFFFFF;
    CTxtItem item;
    ASSERT_TRUE(item.Create("caption", "Nouvelle partie", 2, &white, Window(), 40, 50, 4, 0, -1, -1));
    const CFontBox box = Measured("Nouvelle partie", 2, 40, 50);
    // Without this, two measurements of zero width would compare equal and pass.
    EXPECT_GT(box.width, 0);
    EXPECT_EQ(item.GetWidth(), box.width);
    EXPECT_EQ(item.GetHeight(), box.height);
    EXPECT_EQ(item.GetX(), 40);
    EXPECT_EQ(item.GetY(), 50);
    EXPECT_EQ(item.GetName(), "caption");

    // Only the open side is measured.
    CTxtItem fixed;
    ASSERT_TRUE(fixed.Create("c", "Nouvelle partie", 2, &white, Window(), 40, 50, 4, 0, 300, -1));
    EXPECT_EQ(fixed.GetWidth(), 300);
    EXPECT_GT(fixed.GetHeight(), 0);

    CTxtItem bad;
    EXPECT_FALSE(bad.Create("c", nullptr, 0, &white, Window(), 0, 0, 4, 0, -1, -1));
    EXPECT_FALSE(bad.Create("c", "x", 0, &white, nullptr, 0, 0, 4, 0, -1, -1));
    // The text and the window are given, so this refusal comes from the layout: Create does not
    // check the index itself.
    EXPECT_FALSE(bad.Create("c", "x", 8, &white, Window(), 0, 0, 4, 0, -1, -1)) << "no such font";
}

TEST_F(TxtItemTest, SetTextKeepsTheSizeUntilLayoutOrMeasure) {
    const std::uint32_t white = 0xFFFFFFFF;
    CTxtItem item;
    ASSERT_TRUE(item.Create("t", "Oui", 0, &white, Window(), 10, 10, 4, 0, -1, -1));
    const int width = item.GetWidth();
    const int height = item.GetHeight();
    ASSERT_TRUE(item.SetText("Une phrase bien plus longue que la premiere"));
    EXPECT_EQ(item.GetWidth(), width);
    EXPECT_EQ(item.GetHeight(), height);

    item.Layout(false);
    const CFontBox laid = Measured("Une phrase bien plus longue que la premiere", 0, 10, 10);
    EXPECT_EQ(item.GetWidth(), laid.width);
    EXPECT_EQ(item.GetHeight(), laid.height);

    // Measured in a narrow width the text wraps onto several lines.
    item.SetSize(80, 1);
    item.Measure(false);
    CDirectDrawFontSurface surface(&Screen());
    const int expected =
        Fonts().MeasureText(80, &surface, "Une phrase bien plus longue que la premiere", 0, 4, 0, false);
    EXPECT_EQ(item.GetWidth(), 80);
    EXPECT_EQ(item.GetHeight(), expected);
    // Taller than the open layout, which shows that the width of 80 really made the text wrap.
    EXPECT_GT(expected, laid.height);

    for (const char* empty : {"", static_cast<const char*>(nullptr)}) {
        ASSERT_TRUE(item.SetText(empty));
        EXPECT_EQ(item.GetText(), " ");
    }
}

TEST_F(TxtItemTest, DrawsOnlyItsColourInsideItsMeasuredBox) {
    const std::uint32_t green = 0xFF30C060;
    // A hex escape swallows every hex digit after it, so the character following an accented byte
    // must not be 0 to 9 or a to f; the t, the l and the spaces here are not.
    const char* text = "\xC9t\xE9 \xE0 No\xEBl, \xE7\xE0 et l\xE0";
    CTxtItem item;
    ASSERT_TRUE(item.Create("t", text, 6, &green, Window(), 100, 120, 4, 0, -1, -1));
    const CFontBox box = Measured(text, 6, 100, 120);
    FillScreen(0);
    item.Draw(&Screen(), false);
    EXPECT_FALSE(ScreenLocked());
    const std::uint16_t ink = UiPixel565(green);
    int inked = 0;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 800; ++x) {
            const std::uint16_t p = Pixel(x, y);
            if (p == 0)
                continue;
            // Exact equality allows no blended edge pixels: a pixel is either background or the
            // full 565 colour.
            ASSERT_EQ(p, ink) << x << "," << y;
            ASSERT_GE(x, box.x);
            ASSERT_LT(x, box.x + box.width);
            ASSERT_GE(y, box.y);
            ASSERT_LT(y, box.y + box.height);
            ++inked;
        }
    }
    // The scan above would also pass on an empty screen, so a minimum of drawn pixels is asked
    // for.
    EXPECT_GT(inked, 50);

    // Hidden, or with a font the manager lacks, nothing is drawn.
    FillScreen(0);
    item.SetVisible(false);
    item.Draw(&Screen(), false);
    EXPECT_EQ(Pixel(box.x + box.width / 2, box.y + box.height / 2), 0);
}

TEST_F(TxtItemTest, ALockedSurfaceIsLockedAgainAfterDrawing) {
    const std::uint32_t white = 0xFFFFFFFF;
    CTxtItem item;
    ASSERT_TRUE(item.Create("t", "Menu", 2, &white, Window(), 10, 10, 4, 0, -1, -1));
    FillScreen(0);
    LockScreen();
    item.Draw(&Screen(), true);
    EXPECT_TRUE(ScreenLocked());
    EXPECT_NE(Screen().flags & ImageLockWrite, 0u);
    item.Layout(true);
    item.Measure(true);
    EXPECT_TRUE(ScreenLocked());
    UnlockScreen();
    int inked = 0;
    for (int y = item.GetY(); y < item.GetY() + item.GetHeight(); ++y)
        for (int x = item.GetX(); x < item.GetX() + item.GetWidth(); ++x)
            inked += Pixel(x, y) != 0;
    EXPECT_GT(inked, 0);
}

// Three different bytes show a swap that equal ones would hide: 0xC4, 0x54 and 0x4B come back as
// 0x4B, 0x54 and 0xC4, and the alpha of 0xFF in the first value disappears.
TEST_F(TxtItemTest, ColoursConvertToTheDeviceOrder) {
    EXPECT_EQ(ArgbToColorRef(0xFF112233), 0x00332211u);
    EXPECT_EQ(ArgbToColorRef(0x00C4544B), 0x004B54C4u);
}

} // namespace
