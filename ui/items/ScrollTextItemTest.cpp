/*
 * Checks the pace of the scrolling text, its starting place and its two ways of being created.
 * Time is fed in by hand through Update, so the offsets and leftover milliseconds can be compared
 * exactly.
 */
#include <gtest/gtest.h>

#include "game/core/Game.h"
#include "ui/items/DirectDrawFontSurface.h"
#include "ui/items/ScrollTextItem.h"
#include "ui/testing/UiTestSupport.h"

namespace {

using ScrollTextItemTest = CUiTest;

// The gaps are applied one by one to a fresh item, so the cases also show that short gaps add up.
TEST_F(ScrollTextItemTest, RisesOnePixelPerFullEightyMilliseconds) {
    struct Case {
        std::vector<int> gaps; // ms between updates after the first
        int offset;
        int pending;
    };
    // Six gaps of 30 ms reach 90 after the third, which steps and leaves 10, then 100 after the
    // sixth, which steps and leaves 20: offset -8. The 80 and 81 rows sit on either side of the
    // strict comparison.
    const Case cases[] = {
        {{}, -10, 0},
        {{30}, -10, 30},
        {{30, 30}, -10, 60},
        {{30, 30, 30}, -9, 10},
        {{30, 30, 30, 30, 30, 30}, -8, 20},
        {{1000}, 2, 40},
        {{80}, -10, 80},
        {{80, 1}, -9, 1},
        {{81}, -9, 1},
    };
    const std::uint32_t white = 0xFFFFFFFF;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gaps.size());
        CScrollTextItem item;
        ASSERT_TRUE(item.Create("credits", "Ligne un\nLigne deux", 1, Window(), 0, 0, 800, 600, &white));
        EXPECT_EQ(item.GetScrollOffset(), -20);
        // A start far from 0 shows that the first update does not count its own time as elapsed.
        int t = 5000;
        item.Update(t);
        for (int gap : c.gaps)
            item.Update(t += gap);
        EXPECT_EQ(item.GetScrollOffset(), c.offset);
        EXPECT_EQ(item.GetPendingMs(), c.pending);
    }
}

TEST_F(ScrollTextItemTest, TheTextStartsBelowTheItemAndTheCursorHides) {
    const std::uint32_t white = 0xFFFFFFFF;
    const char* text = "Un texte assez long pour passer sur plusieurs lignes dans cette largeur";
    CScrollTextItem item;
    // Shown beforehand, so the hidden state checked below can only come from Create.
    game->ShowCursor(true);
    ASSERT_TRUE(item.Create("credits", text, 2, Window(), 100, 10, 200, 100, &white));
    EXPECT_FALSE(game->input.cursorVisible);
    CDirectDrawFontSurface surface(&Screen());
    EXPECT_EQ(item.GetTextHeight(), game->fontManager.MeasureText(200, &surface, text, 2, 2, 0, false));
    item.Draw(&Screen(), false);
    EXPECT_EQ(item.GetTxt().GetY(), 10 + 340);
    // The first update changes the offset from -20 to -10 even at time 0, which lifts the text by
    // ten pixels.
    item.Update(0);
    item.Draw(&Screen(), false);
    EXPECT_EQ(item.GetTxt().GetY(), 10 + 330);
    EXPECT_EQ(item.GetTxt().GetWidth(), 200);
    EXPECT_EQ(item.GetTxt().GetHeight(), item.GetTextHeight());

    // Two strings are stored, so finding the right text shows that the lookup goes by id.
    Add("Q4.bin", UiStringFile({{1, "Texte"}, {42, "Fin"}}));
    ASSERT_TRUE(game->stringManager.Create(UiDataPath("Q4.bin").c_str()));
    CScrollTextItem byId;
    ASSERT_TRUE(byId.CreateById("c", 42, 0, Window(), 0, 0, 300, 100, &white));
    EXPECT_EQ(byId.GetTxt().GetText(), "Fin");
}

} // namespace
