/*
 * Tests which renderer and line breaker a font chooses for a character set, and how the complex
 * renderer draws and measures with real GDI fonts. Fixture owns a small memory surface with a font
 * selected into its device context; tests draw there and compare pixels or look for the leftmost
 * ink. Widths are compared with one another, not with fixed numbers, so the results do not hang on
 * the metrics of one face.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/SurfaceDC.h"
#include "media/text/ComplexTextRenderer.h"
#include "media/text/JapaneseLineBreaker.h"
#include "media/text/KoreanLineBreaker.h"
#include "media/text/LatinLineBreaker.h"
#include "media/text/SimpleTextRenderer.h"
#include "media/text/SimplifiedChineseLineBreaker.h"
#include "media/text/TextFont.h"
#include "media/text/TraditionalChineseLineBreaker.h"

namespace {

// Marks a pixel that nothing has drawn on; the white text colour never yields this value.
constexpr std::uint16_t kSentinel = 0x1234;

// A memory surface with a device context, and a font of the character set selected into it.
struct Fixture {
    // Members are initialised in the order they are declared, so pixels must stay ahead of dc,
    // which is created over its buffer.
    std::vector<std::uint16_t> pixels = std::vector<std::uint16_t>(200 * 40, kSentinel);
    HDC dc = HostCreateSurfaceDC({pixels.data(), 200, 40, 400, true});
    CTextFont font;
    HFONT handle = nullptr;
    HGDIOBJ stock = nullptr;
    explicit Fixture(BYTE charSet) {
        font.Style.Height = 24;
        font.Style.Width = 0;
        font.Style.CharSet = charSet;
        handle = font.CreateFont();
        EXPECT_NE(handle, nullptr);
        // The font that was selected before is kept, so that the destructor can put it back.
        stock = font.Select(dc, handle);
        SetTextColor(dc, RGB(255, 255, 255));
        // With an opaque background the character cells would be painted too, and LeftmostInk
        // would find the edge of a cell instead of a glyph.
        SetBkMode(dc, TRANSPARENT);
    }
    // The order matters: GDI does not delete a font while it is selected into a device context, so
    // the old one goes back in first.
    ~Fixture() {
        SelectObject(dc, stock);
        DeleteObject(handle);
        HostReleaseSurfaceDC(dc);
    }
    // Fills in place, so the buffer the device context draws into stays the same.
    void Clear() { std::fill(pixels.begin(), pixels.end(), kSentinel); }
    // Measures count characters from startByte, or up to the end of the text when count is -1, and
    // checks the reported height on every call.
    int Width(const std::string& text, int extra = 0, int startByte = 0, int count = -1) {
        SIZE size{0, 0};
        EXPECT_EQ(font.Renderer()->Measure(dc, text.c_str(), static_cast<int>(text.size()), &size, extra,
                                           startByte, count),
                  1);
        EXPECT_EQ(size.cy, font.LineHeight());
        return size.cx;
    }
    // Scans column by column, so the first hit has the smallest x; returns -1 when nothing was
    // drawn.
    int LeftmostInk() const {
        for (int x = 0; x < 200; ++x)
            for (int y = 0; y < 40; ++y)
                if (pixels[size_t(y) * 200 + x] != kSentinel)
                    return x;
        return -1;
    }
};

// The double-byte sets, Hebrew, Arabic and Thai take the complex renderer, yet the last three keep
// the Latin breaker. Johab stays with the simple renderer and is not treated as double-byte.
TEST(TextFontScripts, TheCharacterSetChoosesRendererBreakerAndFlags) {
    enum Breaker { Latin, Japanese, Simplified, Traditional, Korean };
    struct Case {
        BYTE charSet;
        BYTE script;
        bool complex;
        Breaker breaker;
        bool doubleByte, rightToLeft, marks;
    } cases[] = {
        {ANSI_CHARSET, 8, false, Latin, false, false, false},
        {DEFAULT_CHARSET, 8, false, Latin, false, false, false},
        {SHIFTJIS_CHARSET, 1, true, Japanese, true, false, false},
        {GB2312_CHARSET, 2, true, Simplified, true, false, false},
        {CHINESEBIG5_CHARSET, 3, true, Traditional, true, false, false},
        {HANGEUL_CHARSET, 4, true, Korean, true, false, false},
        {HEBREW_CHARSET, 5, true, Latin, false, true, false},
        {ARABIC_CHARSET, 6, true, Latin, false, true, false},
        {THAI_CHARSET, 7, true, Latin, false, false, true},
        {JOHAB_CHARSET, 9, false, Latin, false, false, false},
        {GREEK_CHARSET, 10, false, Latin, false, false, false},
        {RUSSIAN_CHARSET, 14, false, Latin, false, false, false},
        {SYMBOL_CHARSET, 0, false, Latin, false, false, false},
    };
    for (const Case& c : cases) {
        Fixture fx(c.charSet);
        const int cs = c.charSet;
        EXPECT_EQ(fx.font.Script(), c.script) << cs;
        EXPECT_EQ(dynamic_cast<CComplexTextRenderer*>(fx.font.Renderer()) != nullptr, c.complex) << cs;
        EXPECT_EQ(dynamic_cast<CSimpleTextRenderer*>(fx.font.Renderer()) != nullptr, !c.complex) << cs;
        CLineBreaker* b = fx.font.LineBreaker();
        bool right = false;
        switch (c.breaker) {
        case Latin:
            right = dynamic_cast<CLatinLineBreaker*>(b) != nullptr;
            break;
        case Japanese:
            right = dynamic_cast<CJapaneseLineBreaker*>(b) != nullptr;
            break;
        case Simplified:
            right = dynamic_cast<CSimplifiedChineseLineBreaker*>(b) != nullptr;
            break;
        case Traditional:
            right = dynamic_cast<CTraditionalChineseLineBreaker*>(b) != nullptr;
            break;
        case Korean:
            right = dynamic_cast<CKoreanLineBreaker*>(b) != nullptr;
            break;
        }
        EXPECT_TRUE(right) << cs;
        EXPECT_EQ(fx.font.DoubleByte(), c.doubleByte) << cs;
        EXPECT_EQ(fx.font.RightToLeft(), c.rightToLeft) << cs;
        EXPECT_EQ(fx.font.BlanksAreMarks(), c.marks) << cs;
        if (auto* complex = dynamic_cast<CComplexTextRenderer*>(fx.font.Renderer())) {
            // These flags come from GDI for the font really selected, so the check ties the font's
            // own script flags to what GDI reports.
            EXPECT_EQ((complex->PlacementFlags() & GCP_DBCS) != 0, c.doubleByte) << cs;
            EXPECT_EQ((complex->PlacementFlags() & GCP_REORDER) != 0, c.rightToLeft) << cs;
        }
        // Selected again, a double-byte font keeps its flag with the kept renderer.
        CTextRenderer* kept = fx.font.Renderer();
        fx.font.Select(fx.dc, fx.handle);
        EXPECT_EQ(fx.font.Renderer(), kept);
        EXPECT_EQ(fx.font.DoubleByte(), c.doubleByte) << cs;
    }
}

TEST(ComplexTextRenderer, DrawsTheGlyphsWhereTextOutputWouldDrawTheCharacters) {
    Fixture fx(SHIFTJIS_CHARSET);
    const std::string text = "Hello";
    ASSERT_EQ(fx.font.Renderer()->Draw(fx.dc, text.c_str(), 5, POINT{10, 5}, false, 0), 1);
    // The copy is taken before Clear wipes the surface for the second drawing.
    std::vector<std::uint16_t> viaGlyphs = fx.pixels;
    fx.Clear();
    ExtTextOutA(fx.dc, 10, 5, 0, nullptr, text.c_str(), 5, nullptr);
    EXPECT_EQ(viaGlyphs, fx.pixels);
    // Two empty surfaces would also compare equal, so there must be some ink.
    EXPECT_NE(fx.LeftmostInk(), -1);
}

TEST(ComplexTextRenderer, MeasuresRangesOfCharactersWithJustification) {
    Fixture fx(SHIFTJIS_CHARSET);
    // A double-byte character (which the face may lack) between ASCII ones.
    const std::string text = "ab \x82\xA0 cd";
    int all = fx.Width(text);
    EXPECT_GT(all, 0);
    // Ranges by characters from a byte: "ab " + "\x82\xA0 cd".
    EXPECT_EQ(fx.Width(text, 0, 0, 3) + fx.Width(text, 0, 3, -1), all);
    // The double-byte character starts at byte 3 and takes two bytes, so the three characters
    // after it start at byte 5.
    EXPECT_EQ(fx.Width(text, 0, 3, 1) + fx.Width(text, 0, 5, 3), fx.Width(text, 0, 3, -1));
    // Two blanks share 9 pixels: 4 and 5.
    EXPECT_EQ(fx.Width(text, 9), all + 9);
    // The first three characters contain the first blank alone, whose share of the 9 pixels is 4.
    EXPECT_EQ(fx.Width(text, 9, 0, 3), fx.Width(text, 0, 0, 3) + 4);
    // A count of 0 succeeds without writing the size.
    SIZE untouched{3, 4};
    EXPECT_EQ(fx.font.Renderer()->Measure(fx.dc, text.c_str(), 8, &untouched, 0, 0, 0), 1);
    EXPECT_EQ(untouched.cx, 3);
}

TEST(ComplexTextRenderer, JustifiesTheBlankWhereItIsDrawnInRightToLeftText) {
    Fixture fx(HEBREW_CHARSET);
    ASSERT_TRUE(fx.font.RightToLeft());
    // Alef, bet, then a blank: read from the right, the blank is drawn leftmost.
    const std::string text = "\xE0\xE1 ";
    fx.font.Renderer()->Draw(fx.dc, text.c_str(), 3, POINT{10, 5}, true, 0);
    int plain = fx.LeftmostInk();
    ASSERT_NE(plain, -1);
    fx.Clear();
    // All 20 pixels go to the single blank. Since it is drawn leftmost, the ink moves right by 20;
    // widening the slot with the blank's character index, 2, would leave the left edge where it
    // was.
    fx.font.Renderer()->Draw(fx.dc, text.c_str(), 3, POINT{10, 5}, true, 20);
    EXPECT_EQ(fx.LeftmostInk(), plain + 20);
}

} // namespace
