/*
 * Drives buttons with simulated mouse input and a readable screen, then checks the events they
 * send, the frame and label colour they show, where their parts are placed and which points hit
 * them. The fixture writes the sprite files first, so a test only creates a button, sets the
 * input, calls Update and reads the result back. Events depend on the hover state left by the
 * previous Update, so the event test runs one Update to set that state before the one it checks.
 * The placement tests need no Update, as positions are settled at creation or by SetToolTip.
 */
#include <gtest/gtest.h>

#include "ui/items/ButtonItem.h"
#include "ui/testing/UiTestSupport.h"

namespace {

class ButtonItemTest : public CUiTest {
protected:
    void SetUp() override {
        CUiTest::SetUp();
        std::vector<SpritePicture> frames;
        for (std::uint32_t colour : {0xFF200000u, 0xFF002000u, 0xFF000020u})
            frames.push_back(UiSolidFrame(20, 10, colour));
        Add("Three.spr", UiSpriteFile(frames));
        // Two.spr is Three.spr without its last frame, so the two files differ only in whether a
        // disabled picture exists.
        frames.pop_back();
        Add("Two.spr", UiSpriteFile(frames));
    }
    std::string Path(const char* name) { return UiDataPath(name); }
};

TEST_F(ButtonItemTest, EventsFollowTheMouseAndTheLeftButton) {
    struct Case {
        bool overBefore;
        bool overNow;
        bool downBefore;
        bool downNow;
        bool enabled;
        bool cursorShown;
        std::vector<std::string> events;
    };
    // An event reads as script id, item name, event name and two arguments; the 3 and "ok" match
    // the SetScriptId and Create calls below.
    const std::string clic = "3 ok Clic 0 0";
    // The last argument of Focus tells the direction: 1 when the mouse comes over the button, 0
    // when it leaves.
    const std::string enter = "3 ok Focus 0 1";
    const std::string leave = "3 ok Focus 0 0";
    // Three rules are less obvious here. When the mouse arrives and presses within one update,
    // Clic comes before Focus. A press in the update that leaves the button sends only the leave.
    // A disabled button or a hidden cursor sends nothing, even on arrival with a press.
    const Case cases[] = {
        {false, true, false, false, true, true, {enter}},
        {false, true, false, true, true, true, {clic, enter}},
        {false, true, true, true, true, true, {enter}},
        {false, true, true, false, true, true, {enter}},
        {true, true, false, true, true, true, {clic}},
        {true, true, true, true, true, true, {}},
        {true, true, true, false, true, true, {}},
        {true, false, false, false, true, true, {leave}},
        {true, false, false, true, true, true, {leave}},
        {false, false, false, true, true, true, {}},
        {false, true, false, true, false, true, {}},
        {false, true, false, true, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "over " << c.overBefore << c.overNow << " down " << c.downBefore << c.downNow
                     << " enabled " << c.enabled << " shown " << c.cursorShown);
        CButtonItem button;
        ASSERT_TRUE(button.Create("ok", Path("Three.spr").c_str(), nullptr, 0, 0, Window(), 100, 100, 0));
        button.SetScriptId(3);
        button.SetNotify(true, nullptr);
        // This first update only sets the hover state. The button is 20 wide from x = 100, so 105
        // is over it and 10 is not, and the events this sends are thrown away.
        SetInput(c.overBefore ? 105 : 10, 105, false, false);
        button.Update(0);
        TakeEvents();
        // The enabled state changes only after the first update, so a disabled case differs from
        // the enabled ones in the checked update alone.
        button.SetEnabled(c.enabled);
        // The current button state is passed before the previous one, the reverse of the field
        // order in Case.
        SetInput(c.overNow ? 110 : 10, 105, c.downNow, c.downBefore, c.cursorShown);
        button.Update(40);
        EXPECT_EQ(TakeEvents(), c.events);
    }
}

TEST_F(ButtonItemTest, LooksFollowTheStateAndTheTooltipShowsOnlyWhileResting) {
    const std::uint32_t normal = 0xFF010203, over = 0xFF040506, off = 0xFF070809;
    CButtonItem button;
    ASSERT_TRUE(button.Create("ok", Path("Three.spr").c_str(), "Quitter", 0, 6, Window(), 100, 100, 0));
    button.SetColors(&normal, &over, &off);
    ASSERT_TRUE(button.SetToolTip("Quitter le jeu"));
    SetInput(105, 105, false, false);
    button.Update(0);
    EXPECT_EQ(button.GetSprite()->frame, 1);
    EXPECT_EQ(button.GetLabel()->GetColour(), over);
    EXPECT_TRUE(button.IsToolTipShown());
    // The mouse has not moved, so only the press can account for the tooltip going away.
    SetInput(105, 105, true, false);
    button.Update(40);
    EXPECT_FALSE(button.IsToolTipShown()) << "a click hides it";
    SetInput(5, 5, false, false);
    button.Update(80);
    EXPECT_FALSE(button.IsToolTipShown());
    EXPECT_EQ(button.GetSprite()->frame, 0);
    EXPECT_EQ(button.GetLabel()->GetColour(), normal);
}

TEST_F(ButtonItemTest, DisabledLooksDependOnTheSpritesFrames) {
    const std::uint32_t off = 0xFF0A0B0C;
    for (const char* file : {"Two.spr", "Three.spr"}) {
        SCOPED_TRACE(file);
        CButtonItem button;
        ASSERT_TRUE(button.Create("b", Path(file).c_str(), "Charger", 0, 4, Window(), 50, 50, 0));
        button.SetColors(nullptr, nullptr, &off);
        button.SetEnabled(false);
        // The mouse is over the button and pressed, so the disabled look has to win over the hover
        // look.
        SetInput(55, 55, true, false);
        button.Update(0);
        // With two frames there is no frame 2 to show, so the sprite stays on frame 0 and the
        // label colour alone marks the button as disabled.
        EXPECT_EQ(button.GetSprite()->frame, std::string(file) == "Two.spr" ? 0 : 2);
        EXPECT_EQ(button.GetLabel()->GetColour(), off);
        EXPECT_FALSE(button.IsToolTipShown());
    }
}

TEST_F(ButtonItemTest, CreatePutsSpriteAndLabelSideBySide) {
    CButtonItem button;
    ASSERT_TRUE(button.Create("b", Path("Two.spr").c_str(), "Options", 2, 8, Window(), 100, 200, 3));
    const CTxtItem* label = button.GetLabel();
    ASSERT_NE(label, nullptr);
    // The button is as high as its taller part, the 10-pixel sprite or the label, and both are
    // centred on that height.
    const int h = std::max(10, label->GetHeight());
    EXPECT_EQ(button.GetWidth(), 20 + 8 + label->GetWidth());
    EXPECT_EQ(button.GetHeight(), h);
    EXPECT_EQ(button.GetSprite()->GetY(), 200 + h / 2 - 5);
    // The label starts after the sprite and the gap: 100 + 20 + 8 = 128.
    EXPECT_EQ(label->GetX(), 128);
    // The offset of 3 moves the label down but adds nothing to the button's height.
    EXPECT_EQ(label->GetY(), 200 + h / 2 - label->GetHeight() / 2 + 3);

    CButtonItem textOnly;
    ASSERT_TRUE(textOnly.Create("t", nullptr, "Options", 2, 8, Window(), 100, 200, 3));
    EXPECT_EQ(textOnly.GetSprite(), nullptr);
    // Without a sprite the gap is not kept either, so the label starts at the button's own x.
    EXPECT_EQ(textOnly.GetLabel()->GetX(), 100);
    CButtonItem none;
    EXPECT_FALSE(none.Create("n", nullptr, nullptr, 0, 0, Window(), 0, 0, 0));
}

TEST_F(ButtonItemTest, CreateInBoxPlacesBySpriteAndLabelCodes) {
    struct Case {
        int code;
        bool ok;
        int x;
        int y;
        int alignX;
        int alignY;
    };
    // Box (100, 50) 200 x 100, sprite 20 x 10.
    const Case cases[] = {
        {0, true, 190, 50, 2, 0},  {1, true, 190, 140, 2, 1},  {2, true, 100, 95, 0, 2},
        {3, true, 280, 95, 1, 2},  {4, true, 190, 95, 2, 2},   {5, true, 280, 50, 1, 0},
        {6, true, 100, 50, 0, 0},  {7, false, 0, 0, 0, 0},     {8, false, 0, 0, 0, 0},
        {9, true, 100, 140, 0, 1}, {10, true, 280, 140, 1, 1}, {11, false, 0, 0, 0, 0},
    };
    // The same code is given to both parts. Code 4 centres the sprite at 100 + 100 - 10 = 190 and
    // 50 + 50 - 5 = 95; code 10 puts it in the bottom-right corner at 280 and 140. For the label,
    // alignment 0 is left or top, 1 is right or bottom and 2 is centred.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        CButtonItem button;
        const bool ok = button.CreateInBox("b", Path("Two.spr").c_str(), c.code, "Texte", 0, c.code, Window(),
                                           100, 50, 200, 100, false);
        EXPECT_EQ(ok, c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(button.GetSprite()->GetX(), c.x);
        EXPECT_EQ(button.GetSprite()->GetY(), c.y);
        EXPECT_EQ(button.GetLabel()->GetAlignX(), c.alignX);
        EXPECT_EQ(button.GetLabel()->GetAlignY(), c.alignY);
        // The label takes the whole box, and its alignment places the text inside it.
        EXPECT_EQ(button.GetLabel()->GetWidth(), 200);
        EXPECT_EQ(button.GetLabel()->GetHeight(), 100);
    }
}

TEST_F(ButtonItemTest, TheTooltipIsClampedAtEachEdge) {
    struct Case {
        int x;
        int y;
        const char* edge;
    };
    const Case cases[] = {
        {0, 300, "left"}, {790, 300, "right"}, {400, 0, "top"}, {400, 598, "bottom"}, {400, 300, "none"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        CButtonItem button;
        ASSERT_TRUE(button.Create("b", Path("Two.spr").c_str(), nullptr, 0, 0, Window(), c.x, c.y, 0));
        ASSERT_TRUE(button.SetToolTip("Une aide assez longue pour deborder"));
        const CTxtItem* tip = button.GetToolTip();
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->GetName(), "ToolTips");
        const int tw = tip->GetWidth();
        const int th = tip->GetHeight();
        // Unclamped, the tooltip is centred on the middle of the 20-pixel button and on its top
        // edge.
        int tx = c.x + 10 - tw / 2;
        int ty = c.y - th / 2;
        const std::string edge = c.edge;
        if (edge == "left")
            tx = 5;
        if (edge == "right")
            tx = 800 - tw - 5;
        if (edge == "top")
            ty = 5;
        // The bottom edge has no 5-pixel margin, unlike the other three, so the box around the
        // tooltip ends at 602, past the screen.
        if (edge == "bottom")
            ty = 600 - th;
        EXPECT_EQ(tip->GetX(), tx);
        EXPECT_EQ(tip->GetY(), ty);
        const ItemRect& box = button.GetToolTipBox();
        EXPECT_EQ(box.left, tx - 2);
        EXPECT_EQ(box.top, ty - 2);
        EXPECT_EQ(box.right, tx + tw + 2);
        EXPECT_EQ(box.bottom, ty + th + 2);

        // Drawn over a black box clamped to the screen.
        SetInput(c.x + 2, c.y + 2, false, false);
        button.Update(0);
        ASSERT_TRUE(button.IsToolTipShown());
        FillScreen(0x1111);
        button.Draw(&Screen(), false);
        // The fill colour is not zero, so a zero pixel at both corners shows that the box was
        // painted. The corners are clamped because the box may reach past the screen.
        EXPECT_EQ(Pixel(std::max(box.left, 0), std::max(box.top, 0)), 0);
        EXPECT_EQ(Pixel(std::min(box.right, 799), std::min(box.bottom, 599)), 0);
    }
    CButtonItem button;
    ASSERT_TRUE(button.Create("b", Path("Two.spr").c_str(), nullptr, 0, 0, Window(), 10, 10, 0));
    ASSERT_TRUE(button.SetToolTip("Aide"));
    ASSERT_TRUE(button.SetToolTip(nullptr));
    EXPECT_EQ(button.GetToolTip(), nullptr);
}

TEST_F(ButtonItemTest, PixelHitTestLetsOnlyTheDrawnPixelsHit) {
    SpritePicture ring = UiSolidFrame(10, 10, 0xFF808080);
    // Pixel (0, 0) becomes transparent. Code 6 puts the sprite at the box's corner, so that pixel
    // lies at (10, 10) on screen, while (11, 11) falls on an opaque one.
    ring.pixels[0] = 0;
    Add("Ring.spr", UiSpriteFile({ring}));
    CButtonItem button;
    ASSERT_TRUE(
        button.CreateInBox("b", Path("Ring.spr").c_str(), 6, nullptr, 0, 0, Window(), 10, 10, 10, 10, true));
    EXPECT_FALSE(button.HitTest(10, 10));
    EXPECT_TRUE(button.HitTest(11, 11));
    button.SetEnabled(false);
    EXPECT_FALSE(button.HitTest(11, 11));
}

} // namespace
