/*
 * Checks the formatter's layout as plain numbers. Most cases run through a fixture whose font has
 * fixed metrics, 10 pixels a character and 20 a line, and whose renderer records the runs it is
 * asked to draw, so expected places can be worked out by hand. Tables of cases cover wrapping,
 * alignment, vertical placement and zones, and two tests use the zone list and the line list on
 * their own. The last tests look at errors, at the state left in a real device context, and at the
 * version warning.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/MessageBox.h"
#include "host/SurfaceDC.h"
#include "media/text/TextFormatter.h"
#include "media/text/TextTestSupport.h"

namespace {

constexpr int kCharWidth = 10;
constexpr int kLineHeight = 20;

// What one layout produced: the result, the runs that reached the renderer, and the entries of the
// line list. A line left out by the formatter is missing from both lists.
struct Layout {
    bool ok;
    std::vector<CDrawnRun> drawn;
    std::vector<CTextLineEntry> lines;
};

// A formatter whose font has fixed metrics, with a box at (0, 0) of the given size.
struct Fixture {
    // The formatter holds a bare pointer to its text, so the fixture keeps the string alive next
    // to it.
    CTextFormatter f;
    CFixedWidthRenderer* renderer;
    std::string text;
    // The height defaults to 1000 so that tests about wrapping do not lose lines at the bottom.
    explicit Fixture(int width, int height = 1000, int lineHeight = kLineHeight) {
        renderer = UseFixedMetrics(f.Font, kCharWidth, lineHeight);
        f.Box = RECT{0, 0, width, height};
    }
    // Sets TextLength to the whole string, so a test that needs a shorter length must fill the
    // fields itself. Earlier recordings are cleared and the line list is new, which lets one
    // fixture run several layouts.
    Layout Run(const std::string& t, CTextZoneList* zones = nullptr) {
        text = t;
        f.Text = text.c_str();
        f.TextLength = static_cast<int>(text.size());
        renderer->Drawn.clear();
        CTextLineList lines;
        Layout out;
        // A null device context is enough here, as widths come from the fixed metrics and runs go
        // into the recording.
        out.ok = f.DrawText(nullptr, &lines, zones);
        out.drawn = renderer->Drawn;
        for (int i = 0; i < lines.GetCount(); ++i) {
            CTextLineEntry e{};
            lines.GetLine(i, &e);
            out.lines.push_back(e);
        }
        return out;
    }
};

std::vector<std::string> Texts(const Layout& l) {
    std::vector<std::string> out;
    for (const CDrawnRun& r : l.drawn)
        out.push_back(r.Text);
    return out;
}

// With characters of 10, a width of 100 holds ten. "hello worl" therefore just fits, while "hello
// world" needs 110 and breaks at its blank. The French pair differs in the last character alone:
// "un deux" would fit in 80, but a question mark after a blank must not start a line, so "deux"
// moves down with it. In boxes narrower than a character, each cut line still takes one, which is
// what keeps the loop moving.
TEST(TextFormatterWrap, BreaksLinesWhereTheBoxAndTheBreakerSay) {
    struct Case {
        const char* name;
        std::string text;
        int width;
        bool cut;
        std::vector<std::string> lines;
    } cases[] = {
        {"fits", "hello world", 200, false, {"hello world"}},
        {"fits exactly", "hello worl", 100, false, {"hello worl"}},
        {"breaks at the blank", "hello world", 100, false, {"hello", "world"}},
        {"keeps what fits", "aa bb cc", 50, false, {"aa bb", "cc"}},
        {"skips a run of blanks", "aa   bb", 40, false, {"aa", "bb"}},
        {"several lines", "one two three four", 90, false, {"one two", "three", "four"}},
        {"French question mark moves with its word", "un deux ?", 80, false, {"un", "deux ?"}},
        {"without the mark", "un deux x", 80, false, {"un deux", "x"}},
        {"cuts a long word", "abcdefghij", 40, true, {"abcd", "efgh", "ij"}},
        {"cuts, then breaks", "abcdefg hi", 40, true, {"abcd", "efg", "hi"}},
        {"an uncut long word runs over", "ab abcdefghij kl", 40, false, {"ab", "abcdefghij", "kl"}},
        {"a lone uncut word runs over", "abcdefghij", 40, false, {"abcdefghij"}},
        {"narrower than a character, cut", "abc", 5, true, {"a", "b", "c"}},
        {"narrower than a character, uncut", "ab cd", 5, false, {"ab", "cd"}},
        {"narrower than nothing", "ab", -10, true, {"a", "b"}},
        {"trailing blanks end the paragraph", "abcd    ", 40, false, {"abcd"}},
    };
    for (const Case& c : cases) {
        Fixture fx(c.width);
        fx.f.CutLongWords = c.cut;
        Layout l = fx.Run(c.text);
        ASSERT_TRUE(l.ok) << c.name;
        EXPECT_EQ(Texts(l), c.lines) << c.name;
    }
}

// Positions refer to the whole text, with the line break characters counted: after "a\r\n" the
// next line is at 3. Characters that do not form the chosen kind of break stay in the line as
// ordinary ones, as the LF does in "a\nb" under the CRLF kind. Wrapped lines count the skipped
// blank, so "cd" in "ab cd" is at 3.
TEST(TextFormatterWrap, SplitsParagraphsByTheLineBreakKind) {
    struct Case {
        int kind;
        std::string text;
        std::vector<std::string> lines;
        std::vector<int> positions;
    } cases[] = {
        {CTextFont::kLineBreakLF, "abc\n", {"abc", ""}, {0, 4}},
        {CTextFont::kLineBreakLF, "a\n\nb", {"a", "", "b"}, {0, 2, 3}},
        {CTextFont::kLineBreakCRLF, "a\r\nb", {"a", "b"}, {0, 3}},
        {CTextFont::kLineBreakCRLF, "a\nb", {"a\nb"}, {0}},
        {CTextFont::kLineBreakCR, "a\rb\n", {"a", "b\n"}, {0, 2}},
        {CTextFont::kLineBreakLF, "ab cd\nef", {"ab", "cd", "ef"}, {0, 3, 6}},
    };
    for (const Case& c : cases) {
        Fixture fx(40);
        fx.f.Font.LineBreakKind = c.kind;
        Layout l = fx.Run(c.text);
        ASSERT_TRUE(l.ok);
        EXPECT_EQ(Texts(l), c.lines) << c.text;
        std::vector<int> positions;
        for (const CTextLineEntry& e : l.lines)
            positions.push_back(e.Position);
        EXPECT_EQ(positions, c.positions) << c.text;
    }
    // The empty last paragraph is a line of the font's height.
    Fixture fx(40);
    Layout l = fx.Run("abc\n");
    ASSERT_EQ(l.lines.size(), 2u);
    EXPECT_EQ(l.lines[1].Rect.top, kLineHeight + 0);
    EXPECT_EQ(l.lines[1].Rect.bottom - l.lines[1].Rect.top, kLineHeight);
    // No characters means no width, so left and right meet.
    EXPECT_EQ(l.lines[1].Rect.right, l.lines[1].Rect.left);
}

// The string goes on after the third character, so the end must come from TextLength and not from
// the terminator. The fields are set directly because Run would take the full length. Both lists
// are null, which DrawText allows.
TEST(TextFormatterWrap, TheTextLengthBoundsTheText) {
    Fixture fx(200);
    std::string text = "abc def";
    fx.f.Text = text.c_str();
    fx.f.TextLength = 3;
    ASSERT_TRUE(fx.f.DrawText(nullptr, nullptr, nullptr));
    ASSERT_EQ(fx.renderer->Drawn.size(), 1u);
    EXPECT_EQ(fx.renderer->Drawn[0].Text, "abc");
}

// An average width of 0 is replaced by 1, so the first guess is 40 characters. It stops at the end
// of the eight that exist and shrinks from there to "aa", as "aa bb" needs 50 and the box has 40.
TEST(TextFormatterWrap, AFontWithoutAverageWidthStillLaysOut) {
    CTextFormatter f;
    CFixedWidthRenderer* renderer = UseFixedMetrics(f.Font, kCharWidth, kLineHeight, 0);
    f.Box = RECT{0, 0, 40, 1000};
    f.Text = "aa bb cc";
    f.TextLength = 8;
    ASSERT_TRUE(f.DrawText(nullptr, nullptr, nullptr));
    ASSERT_EQ(renderer->Drawn.size(), 3u);
    EXPECT_EQ(renderer->Drawn[2].Text, "cc");
}

// In a width of 100, "ab cd ef gh" breaks into "ab cd ef", 80 wide with 20 to add, and "gh", which
// gets 80 if the last line is justified too. In the case with two paragraphs "ab cd" stays
// unwidened, because it ends its own paragraph although more lines follow. Code 7 stands for no
// alignment and is laid out as left.
TEST(TextFormatterAlign, PlacesLinesHorizontally) {
    struct Case {
        int code;
        bool justifyLast;
        std::string text;
        int width;
        std::vector<int> offsets;
        std::vector<int> extras;
    } cases[] = {
        {CTextFormatter::kAlignLeft, false, "abc", 100, {0}, {0}},
        {CTextFormatter::kAlignRight, false, "abc", 100, {70}, {0}},
        {CTextFormatter::kAlignCentre, false, "abc", 100, {35}, {0}},
        {CTextFormatter::kAlignCentre, false, "abc", 25, {-2}, {0}},
        {CTextFormatter::kAlignNatural, false, "abc", 100, {0}, {0}},
        {CTextFormatter::kAlignJustify, false, "ab cd ef gh", 100, {0, 0}, {20, 0}},
        {CTextFormatter::kAlignJustify, true, "ab cd ef gh", 100, {0, 0}, {20, 80}},
        {CTextFormatter::kAlignJustify, false, "ab cd\nef gh ij", 70, {0, 0, 0}, {0, 20, 0}},
        {7, false, "abc", 100, {0}, {0}},
    };
    for (const Case& c : cases) {
        Fixture fx(c.width);
        fx.f.HorizontalAlign = c.code;
        fx.f.JustifyLastLine = c.justifyLast;
        Layout l = fx.Run(c.text);
        ASSERT_TRUE(l.ok);
        ASSERT_EQ(l.drawn.size(), c.offsets.size()) << c.text;
        for (size_t i = 0; i < l.drawn.size(); ++i) {
            EXPECT_EQ(l.drawn[i].X, c.offsets[i]) << c.code << " " << c.text << " line " << i;
            EXPECT_EQ(l.drawn[i].Extra, c.extras[i]) << c.code << " " << c.text << " line " << i;
            EXPECT_EQ(l.lines[i].Rect.left, c.offsets[i]);
            // The rectangle covers the widened line, not just its characters.
            EXPECT_EQ(l.lines[i].Rect.right - l.lines[i].Rect.left,
                      static_cast<LONG>(l.drawn[i].Text.size()) * kCharWidth + c.extras[i]);
        }
    }
}

// The content runs from 10 + 7 = 17 to 110 - 13 = 97, which is 80 pixels or eight characters, and
// starts at 5 + 3 = 8 from the top. The second line is 20 wide and right-aligned, so it begins at
// 77.
TEST(TextFormatterAlign, MarginsNarrowTheBox) {
    Fixture fx(100);
    fx.f.Box = RECT{10, 5, 110, 1000};
    fx.f.MarginLeft = 7;
    fx.f.MarginRight = 13;
    fx.f.MarginTop = 3;
    fx.f.HorizontalAlign = CTextFormatter::kAlignRight;
    fx.f.CutLongWords = true;
    Layout l = fx.Run("abcdefghij");
    ASSERT_EQ(Texts(l), (std::vector<std::string>{"abcdefgh", "ij"}));
    EXPECT_EQ(l.drawn[0].X, 17);
    EXPECT_EQ(l.drawn[0].Y, 8);
    EXPECT_EQ(l.drawn[1].X, 97 - 20);
}

// Two lines of 20 in a height of 100 leave 60 free, which bottom placement puts above them and
// middle placement halves. Three lines in 45 are 15 too tall, so the middle starts at -7.
// Spreading three lines over 101 leaves 41 for two gaps: 20 each, and the odd pixel goes to the
// first gap, hence 0, 41 and 81.
TEST(TextFormatterPlace, PlacesLinesVertically) {
    struct Case {
        const char* name;
        int code;
        std::string text;
        int boxHeight;
        int lineHeight;
        int spacing;
        int extra;
        std::vector<int> ys;
    } cases[] = {
        {"top", CTextFormatter::kAlignTop, "a\nb", 100, 20, 100, 0, {0, 20}},
        {"bottom", CTextFormatter::kAlignBottom, "a\nb", 100, 20, 100, 0, {60, 80}},
        {"middle", CTextFormatter::kAlignMiddle, "a\nb", 100, 20, 100, 0, {30, 50}},
        {"middle of an odd rest", CTextFormatter::kAlignMiddle, "a\nb", 101, 20, 100, 0, {30, 50}},
        {"middle of a taller text", CTextFormatter::kAlignMiddle, "a\nb\nc", 45, 20, 100, 0, {-7, 13, 33}},
        {"spread", CTextFormatter::kAlignSpread, "a\nb\nc", 100, 20, 100, 0, {0, 40, 80}},
        {"spread with a rest", CTextFormatter::kAlignSpread, "a\nb\nc", 101, 20, 100, 0, {0, 41, 81}},
        {"spread of one line", CTextFormatter::kAlignSpread, "a", 100, 20, 100, 0, {0}},
        {"residue of the spacing", CTextFormatter::kAlignTop, "a\nb\nc", 1000, 14, 110, 1, {0, 17, 33}},
        {"extra spacing", CTextFormatter::kAlignTop, "a\nb", 100, 19, 100, 1, {0, 20}},
    };
    for (const Case& c : cases) {
        Fixture fx(100, c.boxHeight, c.lineHeight);
        fx.f.VerticalAlign = c.code;
        fx.f.LineSpacing = c.spacing;
        fx.f.ExtraLineSpacing = c.extra;
        Layout l = fx.Run(c.text);
        ASSERT_TRUE(l.ok) << c.name;
        std::vector<int> ys;
        for (const CDrawnRun& r : l.drawn)
            ys.push_back(r.Y);
        EXPECT_EQ(ys, c.ys) << c.name;
    }
}

// In a height of 50 the third line runs from 40 to 60: it is drawn by default, but dropped by
// ClipPartialLines and by CheckFit. In a height of 40 it would start on the bottom edge itself and
// is left out without any option. CheckFit also looks at the sides, so the uncut word of 100
// pixels goes missing from a box of 40.
TEST(TextFormatterPlace, SkipsLinesBelowTheBoxAndLinesThatDoNotFit) {
    struct Case {
        const char* name;
        bool clipPartial;
        bool checkFit;
        std::string text;
        int boxHeight;
        std::vector<std::string> drawn;
    } cases[] = {
        {"a partial line is drawn", false, false, "a\nb\nc", 50, {"a", "b", "c"}},
        {"a partial line is clipped", true, false, "a\nb\nc", 50, {"a", "b"}},
        {"a line from the bottom on is not drawn", false, false, "a\nb\nc", 40, {"a", "b"}},
        {"check-fit drops the overflowing word", false, true, "ab abcdefghij kl", 1000, {"ab", "kl"}},
        {"check-fit drops the partial line", false, true, "a\nb\nc", 50, {"a", "b"}},
    };
    for (const Case& c : cases) {
        Fixture fx(40, c.boxHeight);
        fx.f.ClipPartialLines = c.clipPartial;
        fx.f.CheckFit = c.checkFit;
        Layout l = fx.Run(c.text);
        ASSERT_TRUE(l.ok);
        EXPECT_EQ(Texts(l), c.drawn) << c.name;
        EXPECT_EQ(l.lines.size(), c.drawn.size()) << c.name;
    }
    // A skipped line still moves the next one down.
    Fixture fx(40);
    fx.f.CheckFit = true;
    Layout l = fx.Run("ab abcdefghij kl");
    ASSERT_EQ(l.drawn.size(), 2u);
    // "kl" is the third line and stays at 40, although the second was not drawn.
    EXPECT_EQ(l.drawn[1].Y, 2 * kLineHeight);
}

// The renderer records nothing, yet both lines are in the list, so a caller can ask for the layout
// without painting.
TEST(TextFormatterPlace, WithDrawingOffOnlyTheListsFill) {
    Fixture fx(100);
    fx.f.DrawEnabled = false;
    Layout l = fx.Run("ab\ncd");
    ASSERT_TRUE(l.ok);
    EXPECT_TRUE(l.drawn.empty());
    EXPECT_EQ(l.lines.size(), 2u);
}

// A zone is a position, a length and an id. The zone of 6 characters from 3 in "aa bbb cc" covers
// "bbb", the blank lost at the break, and "cc", so it yields 3 characters on the first line and 2
// on the second. In the centred case the line starts at 35 and the zone one character later, at
// 45. In the justified case the 20 extra pixels lie before "ef", which moves it from 60 to 80.
TEST(TextFormatterZones, RectanglesFollowTheLinesTheZonesLandOn) {
    struct Expected {
        int line, left, right, position, count, id;
    };
    struct Case {
        const char* name;
        std::string text;
        int width;
        int align;
        std::vector<CTextZone> zones;
        std::vector<Expected> rects;
    } cases[] = {
        {"one line", "abc def", 100, CTextFormatter::kAlignLeft, {{4, 3, 9}}, {{0, 40, 70, 4, 3, 9}}},
        {"over a break",
         "aa bbb cc",
         60,
         CTextFormatter::kAlignLeft,
         {{3, 6, 1}},
         {{0, 30, 60, 3, 3, 1}, {1, 0, 20, 7, 2, 1}}},
        {"beginning before the run",
         "aa bbb cc",
         60,
         CTextFormatter::kAlignLeft,
         {{0, 8, 1}},
         {{0, 0, 60, 0, 6, 1}, {1, 0, 10, 7, 1, 1}}},
        {"centred", "abc", 100, CTextFormatter::kAlignCentre, {{1, 1, 2}}, {{0, 45, 55, 1, 1, 2}}},
        {"justified",
         "ab cd ef gh",
         100,
         CTextFormatter::kAlignJustify,
         {{6, 2, 3}, {9, 2, 4}},
         {{0, 80, 100, 6, 2, 3}, {1, 0, 20, 9, 2, 4}}},
        {"line by line, in order",
         "ab cd",
         20,
         CTextFormatter::kAlignLeft,
         {{3, 2, 5}, {0, 1, 6}},
         {{0, 0, 10, 0, 1, 6}, {1, 0, 20, 3, 2, 5}}},
        {"outside the text", "abc", 100, CTextFormatter::kAlignLeft, {{10, 2, 1}}, {}},
    };
    for (const Case& c : cases) {
        Fixture fx(c.width);
        fx.f.HorizontalAlign = c.align;
        CTextZoneList zones;
        for (const CTextZone& z : c.zones)
            ASSERT_TRUE(zones.AddZone(z.Position, z.Length, z.Id));
        Layout l = fx.Run(c.text, &zones);
        ASSERT_TRUE(l.ok);
        std::vector<Expected> got;
        // First restarts the walk and Next continues it. The rectangles come line by line, so a
        // zone registered second is listed first when it lands on an earlier line.
        for (const CTextZoneRect* r = zones.First(); r; r = zones.Next()) {
            EXPECT_EQ(r->Rect.top, r->Line * kLineHeight) << c.name;
            EXPECT_EQ(r->Rect.bottom, r->Line * kLineHeight + kLineHeight) << c.name;
            got.push_back({r->Line, r->Rect.left, r->Rect.right, r->Position, r->Count, r->Zone->Id});
        }
        ASSERT_EQ(got.size(), c.rects.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            const Expected& e = c.rects[i];
            const Expected& g = got[i];
            EXPECT_TRUE(g.line == e.line && g.left == e.left && g.right == e.right &&
                        g.position == e.position && g.count == e.count && g.id == e.id)
                << c.name << " rect " << i << ": line " << g.line << " " << g.left << ".." << g.right
                << " pos " << g.position << " count " << g.count << " id " << g.id;
        }
    }
}

// Two layouts with the same list leave one rectangle, not two, while the registered zone survives
// in between. Clear, in contrast, drops the zones as well.
TEST(TextFormatterZones, EachLayoutReplacesTheRectangles) {
    Fixture fx(100);
    CTextZoneList zones;
    zones.AddZone(0, 2, 1);
    fx.Run("abc", &zones);
    fx.Run("abc", &zones);
    int n = 0;
    for (const CTextZoneRect* r = zones.First(); r; r = zones.Next())
        ++n;
    EXPECT_EQ(n, 1);
    zones.Clear();
    EXPECT_EQ(zones.First(), nullptr);
    EXPECT_TRUE(zones.Zones().empty());
}

// The registered zone covers 10 up to 15. Touching it is refused as well as overlapping it, so the
// nearest accepted neighbours leave a gap of one: 16 onwards, or 0 up to 9. Negative positions and
// lengths are refused too.
TEST(TextZoneList, RefusesSpansThatTouchOverlapOrContainARegisteredOne) {
    struct Case {
        int position, length;
        bool accepted;
    } cases[] = {
        {15, 3, false}, // begins where the registered one ends
        {5, 5, false},  // ends where it begins
        {12, 1, false}, // inside
        {8, 4, false},  // overlaps its start
        {14, 4, false}, // overlaps its end
        {5, 20, false}, // contains it
        {10, 5, false}, // the same span
        {16, 2, true},  {0, 9, true}, {-1, 3, false}, {20, -2, false},
    };
    for (const Case& c : cases) {
        // A new list for each case, so that an accepted zone cannot affect the next one.
        CTextZoneList zones;
        ASSERT_TRUE(zones.AddZone(10, 5, 1));
        EXPECT_EQ(zones.AddZone(c.position, c.length, 2), c.accepted) << c.position << "+" << c.length;
        EXPECT_EQ(zones.Zones().size(), c.accepted ? 2u : 1u);
    }
}

// Width and height are turned into right and bottom edges just past the rectangle: 3 + 10 = 13 and
// 4 + 20 = 24.
TEST(TextLineList, StoresRectanglesAndRefusesBadIndices) {
    CTextLineList lines;
    lines.AddLine(3, 4, 10, 20, 7);
    CTextLineEntry e{};
    ASSERT_TRUE(lines.GetLine(0, &e));
    EXPECT_EQ(e.Rect.left, 3);
    EXPECT_EQ(e.Rect.top, 4);
    EXPECT_EQ(e.Rect.right, 13);
    EXPECT_EQ(e.Rect.bottom, 24);
    EXPECT_EQ(e.Position, 7);
    EXPECT_FALSE(lines.GetLine(1, &e));
    EXPECT_FALSE(lines.GetLine(-1, &e));
    EXPECT_FALSE(lines.GetLine(0, nullptr));
    lines.Clear();
    EXPECT_EQ(lines.GetCount(), 0);
}

// An empty text and a null text give the same error, the second even with a positive length. A
// formatter whose font was never set up gets past the splitting and fails at the first
// measurement, since it has no renderer.
TEST(TextFormatterErrors, FailsWithoutTextOrRenderer) {
    Fixture fx(100);
    Layout l = fx.Run("");
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(fx.f.LastError(), CTextFormatter::kErrorNoText);
    EXPECT_TRUE(l.drawn.empty());
    fx.f.Text = nullptr;
    fx.f.TextLength = 5;
    EXPECT_FALSE(fx.f.DrawText(nullptr, nullptr, nullptr));
    EXPECT_EQ(fx.f.LastError(), CTextFormatter::kErrorNoText);
    // The error clears with the next call.
    EXPECT_TRUE(fx.Run("a").ok);
    EXPECT_EQ(fx.f.LastError(), 0);

    CTextFormatter bare;
    bare.Box = RECT{0, 0, 100, 100};
    bare.Text = "abc";
    bare.TextLength = 3;
    EXPECT_FALSE(bare.DrawText(nullptr, nullptr, nullptr));
    EXPECT_EQ(bare.LastError(), CTextFormatter::kErrorMeasure);
}

// Each setting made here differs from what DrawText sets for itself, so a value that was not put
// back would show. The empty string makes DrawText fail while splitting, after it has already
// changed the mapping mode and the alignment.
TEST(TextFormatterDC, RestoresTheDeviceContextEvenAfterAFailure) {
    std::vector<std::uint16_t> pixels(16);
    HDC dc = HostCreateSurfaceDC({pixels.data(), 4, 4, 8, true});
    SetTextAlign(dc, TA_RIGHT | TA_BASELINE);
    SetMapMode(dc, MM_TWIPS);
    SetTextColor(dc, 0x123456);
    SetBkColor(dc, 0x654321);
    SetBkMode(dc, OPAQUE);
    for (const char* text : {"abc", ""}) {
        Fixture fx(100);
        fx.f.Text = text;
        fx.f.TextLength = static_cast<int>(std::string(text).size());
        fx.f.TextColor = 0xFF;
        fx.f.Transparent = true;
        fx.f.DrawText(dc, nullptr, nullptr);
        EXPECT_EQ(GetTextAlign(dc), TA_RIGHT | TA_BASELINE);
        EXPECT_EQ(GetMapMode(dc), MM_TWIPS);
        EXPECT_EQ(GetTextColor(dc), 0x123456u);
        EXPECT_EQ(GetBkColor(dc), 0x654321u);
        EXPECT_EQ(GetBkMode(dc), OPAQUE);
    }
    HostReleaseSurfaceDC(dc);
}

TEST(TextFormatterVersion, WarnsOfAnotherVersionAndSetsTheBanner) {
    std::vector<std::string> boxes;
    // The responder takes the place of the box on the screen and records it. It refers to the
    // local vector, so the old one must be put back before the test ends.
    HostMessageBoxResponder old =
        HostSetMessageBoxResponder([&](HWND, const std::string& text, const std::string& caption, UINT type) {
            boxes.push_back(caption + "|" + text + "|" + std::to_string(type));
            return IDOK;
        });
    CTextFormatter f;
    EXPECT_TRUE(f.CheckVersion(25701));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(f.Banner(), "Tarn Text Library Version 2.57.01");
    EXPECT_TRUE(f.CheckVersion(25600));
    ASSERT_EQ(boxes.size(), 1u);
    // The number passed in comes first and the library's own second; the closing 0 is MB_OK.
    EXPECT_EQ(boxes[0], "WARNING...|TARNTD.H reports to be at version 25600\nand LIBRARY indicates version "
                        "25701.\nCheck out for updated library\nat technical direction offices.\n|0");
    HostSetMessageBoxResponder(old);
}

} // namespace
