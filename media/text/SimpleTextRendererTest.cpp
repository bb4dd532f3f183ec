/*
 * Tests the advances, the justification and the measuring of the simple renderer on width tables
 * set by hand, without a device context. The fixture puts its own renderer into a font and keeps a
 * copy of the table, so a test can change single characters and work out the expected pixels by
 * hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/text/SimpleTextRenderer.h"
#include "media/text/TextFont.h"
#include "media/text/TextTestSupport.h"

namespace {

// A renderer over a font of the given character set, with a width table where every character is
// 10 pixels (A 1, B 8, C 1) unless changed.
struct Fixture {
    CTextFont font;
    CSimpleTextRenderer* renderer;
    std::vector<ABC> widths;
    explicit Fixture(BYTE charSet = ANSI_CHARSET) {
        UseFixedMetrics(font, 10, 20, 10, charSet);
        auto r = std::make_unique<CSimpleTextRenderer>(&font);
        renderer = r.get();
        // The font owns the renderer from here on; the raw pointer stays valid as long as the font
        // keeps it.
        font.SetRenderer(std::move(r));
        // The table size must follow the font's character set, so the metrics have to be set
        // before this.
        widths.assign(font.DoubleByte() ? 65536 : 256, ABC{1, 8, 1});
        renderer->SetWidths(widths);
    }
    void Set(unsigned code, ABC abc) {
        widths[code] = abc;
        // SetWidths takes over the vector it is given, so the whole table is passed again after
        // each change.
        renderer->SetWidths(widths);
    }
    std::vector<int> Advances(const std::string& text, int extra, bool rtl = false) {
        CTextAdvances a;
        // A null device context will do, because GetAdvances works from the table alone.
        renderer->GetAdvances(nullptr, text.data(), static_cast<int>(text.size()), extra, rtl, a);
        return a.Dx;
    }
};

TEST(SimpleTextRendererJustify, CarriesTheFractionFromBlankToBlank) {
    struct Case {
        std::string text;
        int extra;
        // Extra 10 over four blanks is 2.5 each: the first gets 2 and its half carries to the
        // second, which gets 3, and so on. A negative extra rounds toward zero first, so -5 over
        // two gives -2, then -3.
        std::vector<int> added; // to each blank, in order
    } cases[] = {
        {"a b c d e", 10, {2, 3, 2, 3}},
        {"a b c d", 10, {3, 3, 3}},
        {"a b c d e f", 3, {0, 1, 0, 1, 1}},
        {"a b c", -5, {-2, -3}},
        {"a b", 7, {7}},
        {"a  b", 5, {2, 3}},
        {"abc", 10, {}},
        {"a b c d e", 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Fixture fx;
        // Taking the difference from the unjustified advances removes the trimming at the ends and
        // leaves only what was added.
        std::vector<int> plain = fx.Advances(c.text, 0);
        std::vector<int> justified = fx.Advances(c.text, c.extra);
        std::vector<int> added;
        for (size_t i = 0; i < c.text.size(); ++i) {
            if (c.text[i] == ' ')
                added.push_back(justified[i] - plain[i]);
            else
                EXPECT_EQ(justified[i], plain[i]) << c.text << " at " << i;
        }
        EXPECT_EQ(added, c.added) << c.text << " by " << c.extra;
    }
}

TEST(SimpleTextRendererAdvances, OverhangsAtTheEndsStayInsideTheBox) {
    struct Case {
        const char* name;
        std::string text;
        ABC x; // the widths of 'x'
        bool rtl;
        std::vector<int> advances;
    } cases[] = {
        {"plain", "ab", {0, 10, 0}, false, {10, 10}},
        {"left overhang dropped at the start", "xa", {2, 6, 1}, false, {7, 10}},
        {"right overhang kept at the end", "ax", {2, 6, -1}, false, {10, 8}},
        {"both on one character", "x", {2, 6, -1}, false, {8}},
        {"negative A at the start stays", "xa", {-2, 12, 1}, false, {11, 10}},
        {"right to left: negative C grows the start", "xa", {2, 6, -1}, true, {8, 10}},
        {"right to left: positive A shrinks the end", "ax", {2, 6, 1}, true, {10, 7}},
    };
    for (const Case& c : cases) {
        Fixture fx;
        // No overhang on 'a' and 'b', so only 'x' can change a result. At the start, A 2, B 6, C 1
        // gives 9 - 2 = 7; as the last character right to left it also gives 7.
        fx.Set('a', {0, 10, 0});
        fx.Set('b', {0, 10, 0});
        fx.Set('x', c.x);
        EXPECT_EQ(fx.Advances(c.text, 0, c.rtl), c.advances) << c.name;
    }
}

TEST(SimpleTextRendererMeasure, SumsARangeOfCharactersAtTheLineHeight) {
    Fixture fx;
    fx.Set('a', {0, 10, 0});
    fx.Set(' ', {0, 5, 0});
    const std::string text = "aa aa";
    struct Case {
        int extra, startByte, count, width;
    } cases[] = {{0, 0, -1, 45}, {0, 0, 2, 20}, {0, 2, 2, 15}, {0, 4, 5, 10}, {6, 0, -1, 51}, {6, 2, 1, 11}};
    // The whole text is 4 * 10 + 5 = 45. A count of 5 from byte 4 stops at the end with 10, and
    // the blank alone with extra 6 gives 11.
    for (const Case& c : cases) {
        SIZE size{-1, -1};
        ASSERT_EQ(fx.renderer->Measure(nullptr, text.data(), 5, &size, c.extra, c.startByte, c.count), 1);
        EXPECT_EQ(size.cx, c.width) << c.startByte << "+" << c.count;
        EXPECT_EQ(size.cy, 20);
    }
    SIZE untouched{7, 8};
    ASSERT_EQ(fx.renderer->Measure(nullptr, text.data(), 5, &untouched, 0, 0, 0), 1);
    EXPECT_EQ(untouched.cx, 7);
    EXPECT_EQ(untouched.cy, 8);
    // Byte 6 lies beyond the five bytes of the text; a start at 5 would still be accepted.
    EXPECT_EQ(fx.renderer->Measure(nullptr, text.data(), 5, &untouched, 0, 6, 1), 0);
    EXPECT_EQ(fx.renderer->Measure(nullptr, text.data(), 5, nullptr, 0, 0, 1), 0);
}

} // namespace
