/*
 * Checks the link markup parser on plain strings, and the link list item through mouse input, the
 * events it sends and the pixels it draws. The item tests share a fixture that creates the item at
 * (100, 50), turns a line's place in the off-screen surface into a mouse position and runs one
 * update. Expected positions are computed from the lines the item itself laid out, so they follow
 * the font's real measures. Input has to be set before each update, and taking the events empties
 * the way for the next check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/image/Image.h"
#include "ui/items/LinkItem.h"
#include "ui/testing/UiTestSupport.h"

namespace {

TEST(LinkText, ParsesTheMarkup) {
    struct Case {
        const char* text;
        // When false, the display text and runs of the case are not compared.
        bool ok;
        std::string display;
        std::vector<CLinkRun> runs;
    };
    // Run offsets count bytes of the display text, not of the markup: "x @12[ab] y" shows "x ab
    // y", so its run starts at 2 and is 2 long. Sixteen digits fail while the header is being
    // read; fifteen get through that check and fail as a number above 2147483647, the largest id
    // taken. An unclosed link keeps its text but gives no run.
    const Case cases[] = {
        {"plain text", true, "plain text", {}},
        {"@12[ab]", true, "ab", {{12, 0, 2}}},
        {"x @12[ab] y", true, "x ab y", {{12, 2, 2}}},
        {"@1[a]\n@2[b c]\n", true, "a\nb c\n", {{1, 0, 1}, {2, 2, 3}}},
        {"@12[ab", true, "ab", {}},
        {"@[x]", false, "", {}},
        {"@0[x]", false, "", {}},
        {"@1234567890123456[x]", false, "", {}},
        {"@123456789012345[x]", false, "", {}},
        {"@2147483648[x]", false, "", {}},
        {"@2147483647[x]", true, "x", {{2147483647, 0, 1}}},
        {"a]b[c", true, "abc", {}},
        {"@3[a@b[c]", true, "abc", {{3, 0, 3}}},
        {"@@4[d]", true, "d", {{4, 0, 1}}},
        {"2 pommes @5[3 poires]", true, "2 pommes 3 poires", {{5, 9, 8}}},
        {"@7 x", true, " x", {}},
        {"\xC9t\xE9 @9[\xE0 l\xE0]", true, "\xC9t\xE9 \xE0 l\xE0", {{9, 4, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string display;
        std::vector<CLinkRun> runs;
        EXPECT_EQ(ParseLinkText(c.text, display, runs), c.ok);
        // A failed parse returns midway and may leave the text read before the bad id, so its
        // outputs have no defined value to compare.
        if (!c.ok)
            continue;
        EXPECT_EQ(display, c.display);
        EXPECT_EQ(runs, c.runs);
    }
}

// Each event is expected as one string: script id, item name, action, a number and the link id, as
// in "6 list Goto 0 7".
class LinkItemTest : public CUiTest {
protected:
    // The item's colours are 32-bit constants, while pixels are read back as 16-bit values, so
    // they are converted once here for direct comparison.
    const std::uint16_t key = UiPixel565(CLinkItem::kKeyColour);
    const std::uint16_t text = UiPixel565(CLinkItem::kTextColour);
    const std::uint16_t link = UiPixel565(CLinkItem::kLinkColour);
    const std::uint16_t hover = UiPixel565(CLinkItem::kHoverColour);

    // The origin (100, 50) is repeated as plain numbers in the mouse and pixel arithmetic below;
    // changing it here means changing it there too.
    bool Make(CLinkItem& item, const char* markup, int width, int height) {
        const bool ok = item.Create("list", markup, 0, Window(), 100, 50, width, height);
        item.SetScriptId(6);
        item.SetNotify(true, nullptr);
        return ok;
    }
    // Moves the mouse to the middle of the line (in the item's surface, scrolled) and updates.
    void Point(CLinkItem& item, const CLinkLine& line, bool now, bool before) {
        // This is the inverse of the sum in Update, which subtracts the item's origin and adds the
        // scroll offset. With now true and before false the update sees a fresh press; with both
        // false it sees a hover.
        SetInput(100 + (line.left + line.right) / 2,
                 50 + (line.top + line.bottom) / 2 - item.GetScrollOffset(), now, before);
        item.Update(0);
    }
    std::set<std::uint16_t> SurfaceColours(CLinkItem& item) {
        std::set<std::uint16_t> colours;
        CDirectDrawSurface& surface = item.GetSurface();
        // The lock has to last as long as the rows are read through their pointers.
        CImageLock lock(surface, false);
        // The scan covers the whole surface, including the margin of 5 pixels beyond the text, and
        // takes two bytes per pixel.
        for (std::uint32_t y = 0; y < surface.height; ++y)
            for (std::uint32_t x = 0; x < surface.width; ++x)
                colours.insert(reinterpret_cast<const std::uint16_t*>(surface.Row(y))[x]);
        return colours;
    }
};

TEST_F(LinkItemTest, PlainTextHasNoLinesAndBadIdsFail) {
    CLinkItem item;
    ASSERT_TRUE(Make(item, "Rien que du texte", 200, 40));
    EXPECT_TRUE(item.GetLines().empty());
    // The press lands inside the item, so the lack of an event comes from there being no link to
    // hit.
    SetInput(110, 55, true, false);
    item.Update(0);
    EXPECT_TRUE(TakeEvents().empty());
    // No digits count as id 0, and the eleven digits of the next call exceed 2147483647. Both are
    // refused by the parser, before the item's surface is touched.
    EXPECT_FALSE(item.SetText("@[x]"));
    EXPECT_FALSE(item.SetText("@99999999999[x]"));
    CLinkItem bad;
    EXPECT_FALSE(Make(bad, "@0[zero]", 200, 40));
}

TEST_F(LinkItemTest, TheSurfaceIsSizedFromTheFontLayerAndHoldsOnlyKeyAndTextColours) {
    CLinkItem item;
    ASSERT_TRUE(Make(item, "Chapitres :\n@1[Premier]\n@2[Deuxi\xE8me]\n@3[Troisi\xE8me]\n", 201, 40));
    // Width 201 + 5 is already even; the text is taller than the item.
    EXPECT_EQ(item.GetWidth(), 201);
    EXPECT_EQ(item.GetSurface().width, 206u);
    EXPECT_EQ(item.GetSurface().height % 2, 0u);
    EXPECT_EQ(item.GetTextHeight(), static_cast<int>(item.GetSurface().height) - 5);
    EXPECT_GT(item.GetTextHeight(), 40);
    ASSERT_EQ(item.GetLines().size(), 3u);
    EXPECT_EQ(item.GetLines()[1].text, "Deuxi\xE8me");
    EXPECT_EQ(item.GetLines()[1].id, 2);
    // Bounds are inclusive, so this lets two neighbouring lines share one pixel row at most.
    EXPECT_LT(item.GetLines()[0].bottom, item.GetLines()[1].top + 1);

    CLinkItem even;
    ASSERT_TRUE(Make(even, "@1[a]", 200, 30));
    EXPECT_EQ(even.GetSurface().width, 206u) << "205 rounds up to 206";
    // The item takes its width back from the rounded surface: 200 + 5 = 205, rounded to 206, less
    // 5 gives 201.
    EXPECT_EQ(even.GetWidth(), 201);

    // The first link, in the rows the item shows whole.
    Point(item, item.GetLines()[0], false, false);
    FillScreen(0);
    item.Draw(&Screen(), false);
    // Colours are collected after Draw, because the text is rendered into the surface on the first
    // Draw; until then it holds just the key colour.
    const std::set<std::uint16_t> colours = SurfaceColours(item);
    // A glyph edge blended with the background would show up as a fifth value and fail here.
    for (std::uint16_t c : colours)
        EXPECT_TRUE(c == key || c == text || c == link || c == hover) << std::hex << c;
    // The heading gives the text colour, the first link the hover colour from the pointer above,
    // and the other two links the link colour.
    EXPECT_TRUE(colours.count(text) && colours.count(link) && colours.count(hover));
    // On the screen, no key colour.
    for (int y = 50; y < 90; ++y)
        for (int x = 100; x < 301; ++x)
            ASSERT_NE(Pixel(x, y), key);
}

TEST_F(LinkItemTest, AWrappedLinkLightsAsOneAndReportsOnce) {
    CLinkItem item;
    ASSERT_TRUE(Make(item, "Voir @7[un lien bien trop long pour tenir sur une seule ligne] ici", 120, 200));
    // The pointers stay valid because updates change line states in place; a new text would
    // rebuild the vector.
    std::vector<const CLinkLine*> pieces;
    for (const CLinkLine& line : item.GetLines())
        if (line.id == 7)
            pieces.push_back(&line);
    ASSERT_GE(pieces.size(), 2u);
    // Starting from the last piece makes Update walk back over pieces it has already set to normal
    // in the same pass.
    for (std::size_t first : {std::size_t{0}, pieces.size() - 1}) {
        SCOPED_TRACE(first);
        Point(item, *pieces[first], false, false);
        for (const CLinkLine& line : item.GetLines())
            EXPECT_EQ(line.state, CLinkLine::kHover);
        Point(item, *pieces[first], true, false);
        EXPECT_EQ(TakeEvents(), std::vector<std::string>{"6 list Goto 0 7"});
        // Moving off the item with the button up returns the pieces to normal, so the second round
        // starts like the first.
        SetInput(0, 0, false, false);
        item.Update(0);
        for (const CLinkLine& line : item.GetLines())
            EXPECT_EQ(line.state, CLinkLine::kNormal);
    }
}

TEST_F(LinkItemTest, KeepSelectionHoldsTheClickedLineAcrossSetText) {
    const char* list = "@1[Un]\n@2[Deux]\n@3[Trois]\n";
    CLinkItem item;
    // The flag survives Create, whose call to Destroy does not reset it.
    item.SetKeepSelection(true);
    ASSERT_TRUE(Make(item, list, 200, 100));
    ASSERT_EQ(item.GetLines().size(), 3u);
    Point(item, item.GetLines()[1], true, false);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"6 list Goto 0 2"});
    SetInput(0, 0, false, false);
    item.Update(0);
    EXPECT_EQ(item.GetLines()[1].state, CLinkLine::kSelected) << "kept when the mouse leaves";
    Point(item, item.GetLines()[0], false, false);
    EXPECT_EQ(item.GetLines()[0].state, CLinkLine::kHover);
    EXPECT_EQ(item.GetLines()[1].state, CLinkLine::kSelected);

    // The selection is remembered by index, not by id or text, so the line at index 1 stays
    // selected under its new wording. The hover on the first line is not carried over.
    ASSERT_TRUE(item.SetText("@1[Un]\n@2[Deux bis]\n@3[Trois]\n"));
    EXPECT_EQ(item.GetLines()[1].state, CLinkLine::kSelected);
    EXPECT_EQ(item.GetLines()[0].state, CLinkLine::kNormal);

    Point(item, item.GetLines()[2], true, false);
    EXPECT_EQ(item.GetLines()[2].state, CLinkLine::kSelected);
    EXPECT_EQ(item.GetLines()[1].state, CLinkLine::kNormal);

    // Without keepSelection the selection is not carried over.
    CLinkItem plain;
    ASSERT_TRUE(Make(plain, list, 200, 100));
    Point(plain, plain.GetLines()[1], true, false);
    ASSERT_TRUE(plain.SetText(list));
    EXPECT_EQ(plain.GetLines()[1].state, CLinkLine::kNormal);
}

TEST_F(LinkItemTest, ScrollLevelStaysInsideTheTextAndShowsWholeRows) {
    std::string markup;
    for (int i = 1; i <= 30; ++i)
        markup += "@" + std::to_string(i) + "[Ligne " + std::to_string(i) + "]\n";
    CLinkItem item;
    ASSERT_TRUE(Make(item, markup.c_str(), 200, 60));
    const auto& lines = item.GetLines();
    ASSERT_EQ(lines.size(), 30u);
    const int row = lines[1].top - lines[0].top;
    ASSERT_GT(row, 0);
    // A row for each line; rows 60 pixels high cannot all show whole: the rows shown stop at the last
    // whole one.
    ASSERT_EQ(item.GetRowTops().size(), 30u);
    // Without a remainder no row would be cut at the bottom, and the checks on the cut row would
    // have nothing to look at.
    ASSERT_NE(60 % row, 0) << "a height that would cut a row";
    const int shown = 60 / row;
    // The first row from which the rest fits. If a row were 16 pixels, 60 / 16 would show 3 rows,
    // the last first row would be 27, and level 50 would round 13.5 up to 14.
    const int lastFirst = 30 - shown;
    struct Case {
        float level;
        bool ok;
        int firstRow;
    };
    // The order matters for the last case: a level that is not a number is refused and leaves the
    // offset of the case before it.
    const Case cases[] = {{0.0f, true, 0},
                          {50.0f, true, static_cast<int>(std::lround(0.5 * lastFirst))},
                          {100.0f, true, lastFirst},
                          {-50.0f, true, 0},
                          {150.0f, true, lastFirst},
                          {1e30f, true, lastFirst},
                          {std::nanf(""), false, lastFirst}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(item.SetScrollLevel(c.level), c.ok);
        EXPECT_EQ(item.GetScrollOffset(), lines[c.firstRow].top);
        EXPECT_EQ(item.GetShownHeight(), shown * row);
    }

    // At 100 the last row shows whole at the bottom of what shows, and hits; the row above the first
    // one shown, and the one below the last, are neither drawn nor hit through the item's edges.
    ASSERT_TRUE(item.SetScrollLevel(100.0f));
    FillScreen(0);
    item.Draw(&Screen(), false);
    const CLinkLine& last = lines.back();
    // The bottom is inclusive, hence the 1 added to reach the row's end.
    EXPECT_EQ(last.bottom + 1 - item.GetScrollOffset(), item.GetShownHeight());
    int inked = 0;
    for (int y = 50 + last.top - item.GetScrollOffset(); y <= 50 + last.bottom - item.GetScrollOffset(); ++y)
        for (int x = 100 + last.left; x <= 100 + last.right; ++x)
            inked += Pixel(x, y) == link;
    EXPECT_GT(inked, 0);
    TakeEvents();
    Point(item, last, true, false);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"6 list Goto 0 30"});
    // Its middle lies above the item's top edge on the screen, so the pointer is out of view
    // although the line exists in the surface.
    Point(item, lines[lastFirst - 1], true, false);
    EXPECT_TRUE(TakeEvents().empty());
    ASSERT_TRUE(item.SetScrollLevel(0.0f));
    FillScreen(0);
    item.Draw(&Screen(), false);
    const CLinkLine& cut = lines[shown];
    for (int y = 50 + cut.top; y < 50 + 60; ++y)
        for (int x = 100; x < 300; ++x)
            ASSERT_NE(Pixel(x, y), link) << "the cut row drawn at " << x << ", " << y;
    // The scroll offset is 0 here, so surface and item heights agree; the point is just below the
    // last whole row.
    SetInput(100 + (cut.left + cut.right) / 2, 50 + cut.top + 1, true, false);
    item.Update(0);
    EXPECT_TRUE(TakeEvents().empty());

    // A text shorter than the item does not scroll.
    ASSERT_TRUE(item.SetText("@1[Seule]"));
    EXPECT_EQ(item.GetScrollOffset(), 0);
}

// A link over two lines (the save list's title above its date) is one row: the list never starts
// or ends between its lines.
TEST_F(LinkItemTest, ALinkOfTwoLinesScrollsAsOneRow) {
    std::string markup;
    for (int i = 1; i <= 12; ++i)
        markup += "@" + std::to_string(i) + "[Titre " + std::to_string(i) + "\nDate]\n";
    CLinkItem item;
    ASSERT_TRUE(Make(item, markup.c_str(), 200, 100));
    const auto& lines = item.GetLines();
    ASSERT_EQ(lines.size(), 24u);
    std::vector<int> firsts;
    // Each entry has two pieces, so a step of two picks the title lines, the places where a row
    // may begin.
    for (std::size_t i = 0; i < lines.size(); i += 2)
        firsts.push_back(lines[i].top);
    EXPECT_EQ(item.GetRowTops(), firsts);
    const int entry = lines[2].top - lines[0].top;
    for (float level = 0.0f; level <= 100.0f; level += 5.0f) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(item.SetScrollLevel(level));
        EXPECT_NE(std::find(firsts.begin(), firsts.end(), item.GetScrollOffset()), firsts.end());
        // Integer division drops the partial entry: with entries of 32 pixels, 100 / 32 * 32 gives
        // 96.
        EXPECT_EQ(item.GetShownHeight(), 100 / entry * entry);
    }
    // The loop ends at level 100, where the last entry must finish exactly at the end of what is
    // shown.
    EXPECT_EQ(item.GetScrollOffset() + item.GetShownHeight(), lines.back().bottom + 1);
}

TEST_F(LinkItemTest, HiddenOrDisabledListsDoNotReact) {
    CLinkItem item;
    ASSERT_TRUE(Make(item, "@1[Un]\n@2[Deux]\n", 200, 100));
    TakeEvents();
    // Round 0 hides the item, round 1 disables it, and round 2 leaves it visible and enabled,
    // which proves that the same press does hit.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        item.SetVisible(i != 0);
        item.SetEnabled(i != 1);
        Point(item, item.GetLines()[0], true, false);
        const bool reacts = i == 2;
        EXPECT_EQ(TakeEvents().size(), reacts ? 1u : 0u);
        // Update returns before it looks at the lines, so a refused press leaves the state as it
        // was.
        EXPECT_EQ(item.GetLines()[0].state, reacts ? CLinkLine::kSelected : CLinkLine::kNormal);
    }
    SetInput(0, 0, false, false);
    item.Update(0);
    TakeEvents();
    const CLinkLine& second = item.GetLines()[1];
    // The same kind of press on a live line, with the final argument hiding the cursor.
    SetInput(100 + (second.left + second.right) / 2, 50 + (second.top + second.bottom) / 2, true, false,
             false);
    item.Update(0);
    EXPECT_TRUE(TakeEvents().empty()) << "the cursor is hidden";
}

} // namespace
