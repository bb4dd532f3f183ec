/*
 * Exercises fonts, device context state, text output, character placement and code-page decoding
 * through the GDI-style calls, checking results by reading pixels and returned structures. Drawing
 * tests put a context over a sentinel-filled 16-bit buffer, draw, and measure which pixels took
 * the text or background colour. Fonts come from the installed faces, so most expectations are
 * relative to reported metrics or to an earlier drawing. A test that selects a font puts the stock
 * font back before deleting it, because a selected font refuses deletion.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/Gdi.h"
#include "host/GdiCodePage.h"
#include "host/GdiFont.h"
#include "host/SurfaceDC.h"

namespace {

// Marks a pixel as untouched, so it must differ from the packed value of each colour the tests
// draw.
constexpr std::uint16_t kSentinel = 0x1234;

// A 16-bit memory surface filled with a sentinel and a device context over it.
struct MemorySurface {
    int width, height;
    std::vector<std::uint16_t> pixels;
    HDC dc;
    MemorySurface(int w, int h, bool rgb565 = true) : width(w), height(h), pixels(size_t(w) * h, kSentinel) {
        // The context is given a pointer into `pixels`, so the vector must not be resized while
        // the context lives. Tests that draw twice refill it in place. The fourth value is the row
        // length in bytes, two per pixel.
        dc = HostCreateSurfaceDC({pixels.data(), w, h, w * 2, rgb565});
    }
    // Runs before the members are destroyed, so the context goes while its pixels still exist.
    ~MemorySurface() { HostReleaseSurfaceDC(dc); }
    std::uint16_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
    // Bounding box (exclusive right/bottom) of the pixels equal to `value`; left > right when none.
    RECT Extent(std::uint16_t value) const {
        // Starts inside out so that the first matching pixel sets all four sides through min and
        // max.
        RECT r{width, height, -1, -1};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (At(x, y) == value) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r;
    }
    // Lists the columns holding at least one pixel of the value, from left to right and once each.
    std::vector<int> InkColumns(std::uint16_t value) const {
        std::vector<int> cols;
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y)
                if (At(x, y) == value) {
                    cols.push_back(x);
                    break;
                }
        return cols;
    }
};

// Width 0 keeps the face's natural proportions. The caller deletes the font.
HFONT MakeFont(int height, const char* face = "Arial", int weight = FW_NORMAL, BYTE charSet = ANSI_CHARSET) {
    return CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, charSet, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       NONANTIALIASED_QUALITY, VARIABLE_PITCH, face);
}

TEST(GdiCodePage, Windows1252BecomesUtf8) {
    EXPECT_EQ(HostWindows1252ToUtf8("Belvarenne"), "Belvarenne");
    // The literal is split because a hex escape takes as many hex digits as follow, and the "a" of
    // "ation" is one.
    EXPECT_EQ(HostWindows1252ToUtf8("cr\xE9"
                                    "ation"),
              "cr\xC3\xA9"
              "ation");
    // Bytes 0x80 to 0x9F are where Windows-1252 departs from Latin-1: 0x80 is the euro sign
    // U+20AC, three bytes in UTF-8, and 0x9C is U+0153, two bytes.
    EXPECT_EQ(HostWindows1252ToUtf8("\x80 \x9C"), "\xE2\x82\xAC \xC5\x93");
}

// Needs the Liberation fonts installed and fontconfig's aliases for the Windows names. The
// reported family is the one matched, not the one requested.
TEST(GdiFonts, WindowsFacesResolveToTheirMetricCompatibleFaces) {
    struct Case {
        const char* face;
        const char* family;
    } cases[] = {{"Times New Roman", "Liberation Serif"}, {"Arial", "Liberation Sans"}};
    for (const Case& c : cases) {
        HFONT font = MakeFont(20, c.face);
        ASSERT_NE(font, nullptr) << c.face;
        EXPECT_EQ(HostFontFamilyName(font), c.family);
        EXPECT_TRUE(DeleteObject(font));
    }
}

// The same number is asked for with both signs. As a cell it must come back as tmHeight, and as an
// em it must come back once the internal leading is taken off.
TEST(GdiFonts, PositiveHeightIsTheCellAndNegativeHeightTheEm) {
    MemorySurface s(8, 8);
    for (int height : {12, 16, 20, 37}) {
        HFONT cell = MakeFont(height, "Times New Roman");
        HFONT em = MakeFont(-height, "Times New Roman");
        TEXTMETRICA tm{};
        SelectObject(s.dc, cell);
        ASSERT_TRUE(GetTextMetricsA(s.dc, &tm));
        EXPECT_EQ(tm.tmHeight, height);
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, height);
        EXPECT_EQ(tm.tmCharSet, ANSI_CHARSET);
        EXPECT_EQ(tm.tmBreakChar, ' ');
        EXPECT_GT(tm.tmAveCharWidth, 0);
        SelectObject(s.dc, em);
        ASSERT_TRUE(GetTextMetricsA(s.dc, &tm));
        EXPECT_GT(tm.tmHeight, height);
        // Height minus internal leading is the em size, which a negative request fixes exactly.
        EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, height);
        // Both fonts must be out of the context before they are deleted. The cell font already
        // left it when the em font was selected.
        SelectObject(s.dc, HostStockFont());
        EXPECT_TRUE(DeleteObject(cell));
        EXPECT_TRUE(DeleteObject(em));
    }
}

// The ink of one word is counted at normal and at bold weight, with all else equal.
TEST(GdiFonts, BoldInksMoreAndTheDefaultCharsetReadsAsAnsi) {
    int ink[2] = {};
    const int weights[2] = {FW_NORMAL, FW_BOLD};
    for (int i = 0; i < 2; ++i) {
        MemorySurface s(200, 40);
        HFONT font = MakeFont(30, "Arial", weights[i], DEFAULT_CHARSET);
        SelectObject(s.dc, font);
        TEXTMETRICA tm{};
        GetTextMetricsA(s.dc, &tm);
        EXPECT_EQ(tm.tmCharSet, ANSI_CHARSET);
        EXPECT_EQ(tm.tmWeight, weights[i]);
        // Without a background fill, each pixel that differs from the sentinel is glyph ink.
        SetBkMode(s.dc, TRANSPARENT);
        ExtTextOutA(s.dc, 0, 0, 0, nullptr, "Wolf", 4, nullptr);
        for (std::uint16_t p : s.pixels)
            ink[i] += p != kSentinel;
        SelectObject(s.dc, HostStockFont());
        DeleteObject(font);
    }
    // Bold must ink over a quarter more: if normal covers 400 pixels, bold needs at least 501.
    EXPECT_GT(ink[1], ink[0] * 5 / 4);
}

TEST(GdiObjects, ASelectedFontCannotBeDeletedAndDeadHandlesAreRefused) {
    HFONT font = MakeFont(16);
    ASSERT_NE(font, nullptr);
    {
        MemorySurface s(8, 8);
        // A new context has no font of its own selected, yet it reports the stock font as the
        // previous one.
        HGDIOBJ stock = SelectObject(s.dc, font);
        EXPECT_EQ(stock, HostStockFont());
        EXPECT_FALSE(DeleteObject(font));
        EXPECT_EQ(SelectObject(s.dc, stock), font);
        // Leaves the font selected on purpose, so that only the release at the end of the scope
        // can drop its count.
        EXPECT_EQ(SelectObject(s.dc, font), stock);
        // Releasing the context gives the font up.
    }
    EXPECT_TRUE(DeleteObject(font));
    MemorySurface s(8, 8);
    // The pointer now dangles. It has to be refused by looking up its address, without reading the
    // object.
    EXPECT_EQ(SelectObject(s.dc, font), nullptr);
    EXPECT_FALSE(DeleteObject(font));
    EXPECT_EQ(SelectObject(nullptr, HostStockFont()), nullptr);
}

TEST(GdiState, SettersReturnThePreviousValueAndRefuseBadModes) {
    MemorySurface s(4, 4);
    EXPECT_EQ(SetTextColor(s.dc, RGB(1, 2, 3)), RGB(0, 0, 0));
    EXPECT_EQ(GetTextColor(s.dc), RGB(1, 2, 3));
    EXPECT_EQ(SetBkColor(s.dc, RGB(4, 5, 6)), RGB(255, 255, 255));
    EXPECT_EQ(SetBkMode(s.dc, TRANSPARENT), OPAQUE);
    // A refused mode returns 0 and leaves the old one in place, as the next line confirms.
    // SetMapMode is held to the same rule below.
    EXPECT_EQ(SetBkMode(s.dc, 7), 0);
    EXPECT_EQ(GetBkMode(s.dc), TRANSPARENT);
    EXPECT_EQ(SetTextAlign(s.dc, TA_RIGHT | TA_BASELINE), TA_LEFT | TA_TOP);
    EXPECT_EQ(GetTextAlign(s.dc), TA_RIGHT | TA_BASELINE);
    EXPECT_EQ(SetMapMode(s.dc, MM_LOMETRIC), MM_TEXT);
    EXPECT_EQ(SetMapMode(s.dc, 0), 0);
    EXPECT_EQ(GetMapMode(s.dc), MM_LOMETRIC);
    // Without a context each setter has its own error value: CLR_INVALID for colours and GDI_ERROR
    // for alignment.
    EXPECT_EQ(SetTextColor(nullptr, 0), CLR_INVALID);
    EXPECT_EQ(SetTextAlign(nullptr, 0), GDI_ERROR);
}

TEST(GdiText, WritesOnlyTheTextColourPackedForTheSurfaceFormat) {
    struct Case {
        bool rgb565;
        COLORREF colour;
        // Red, green and blue are cut to 5, 6 and 5 bits, or to 5 each when rgb565 is false.
        // RGB(8, 4, 255) gives 1 << 11, 1 << 5 and 31, together 0x083F, which shows that each
        // channel lands in its own field.
        std::uint16_t pixel;
    } cases[] = {{true, RGB(255, 0, 0), 0xF800},
                 {false, RGB(255, 0, 0), 0x7C00},
                 {true, RGB(0, 255, 0), 0x07E0},
                 {false, RGB(0, 255, 0), 0x03E0},
                 {true, RGB(8, 4, 255), 0x083F}};
    for (const Case& c : cases) {
        MemorySurface s(120, 40, c.rgb565);
        HFONT font = MakeFont(24);
        SelectObject(s.dc, font);
        SetTextColor(s.dc, c.colour);
        SetBkMode(s.dc, TRANSPARENT);
        ASSERT_TRUE(ExtTextOutA(s.dc, 4, 4, 0, nullptr, "Hola!", 5, nullptr));
        int ink = 0, other = 0;
        for (std::uint16_t p : s.pixels) {
            ink += p == c.pixel;
            // Counts pixels that are neither text nor sentinel, so a blended edge or a background
            // fill would show up here.
            other += p != c.pixel && p != kSentinel;
        }
        EXPECT_EQ(other, 0) << std::hex << c.pixel;
        EXPECT_GT(ink, 20);
        SelectObject(s.dc, HostStockFont());
        DeleteObject(font);
    }
}

TEST(GdiText, AnOpaqueBackgroundFillsTheCellOfTheAdvances) {
    MemorySurface s(100, 40);
    HFONT font = MakeFont(20);
    SelectObject(s.dc, font);
    SetBkColor(s.dc, RGB(0, 0, 255));
    SetTextColor(s.dc, RGB(255, 255, 255));
    // Explicit advances make the cell independent of the face: 3 * 15 = 45 wide from x = 10, and
    // 20 high from y = 5, so it ends at 55 and 25.
    const INT dx[] = {15, 15, 15};
    ASSERT_TRUE(ExtTextOutA(s.dc, 10, 5, 0, nullptr, "abc", 3, dx));
    // Background where the glyphs leave it, and nothing outside the 45 x 20 cell.
    RECT box = s.Extent(0x001F);
    // Text and background differ in colour so that their extents can be measured separately.
    RECT ink = s.Extent(0xFFFF);
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.top, 5);
    EXPECT_EQ(box.right, 55);
    EXPECT_EQ(box.bottom, 25);
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 55);
    int outside = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            outside += (x < 10 || x >= 55 || y < 5 || y >= 25) && s.At(x, y) != kSentinel;
    EXPECT_EQ(outside, 0);
    SelectObject(s.dc, HostStockFont());
    DeleteObject(font);
}

// A single "l" is drawn first for reference, then three are placed with chosen advances and
// compared with it.
TEST(GdiText, PerCharacterAdvancesPlaceEachGlyph) {
    MemorySurface s(200, 40);
    HFONT font = MakeFont(20);
    SelectObject(s.dc, font);
    SetBkMode(s.dc, TRANSPARENT);
    SetTextColor(s.dc, RGB(255, 255, 255));
    ASSERT_TRUE(ExtTextOutA(s.dc, 10, 5, 0, nullptr, "l", 1, nullptr));
    RECT one = s.Extent(0xFFFF);
    // Clears the reference drawing so that only the second call is measured.
    std::fill(s.pixels.begin(), s.pixels.end(), kSentinel);
    // The first advance moves the pen from 10 to 80. The second is 0, so the third glyph lands on
    // top of the second.
    const INT dx[] = {70, 0, 0};
    ASSERT_TRUE(ExtTextOutA(s.dc, 10, 5, 0, nullptr, "lll", 3, dx));
    // The first glyph where it was alone, the two others stacked 70 pixels on.
    std::vector<int> cols = s.InkColumns(0xFFFF);
    ASSERT_FALSE(cols.empty());
    EXPECT_EQ(cols.front(), one.left);
    EXPECT_EQ(cols.back(), one.right - 1 + 70);
    // Two separate stems of the reference width. A third position, or a stem out of place, would
    // change the count.
    EXPECT_EQ(cols.size(), 2 * size_t(one.right - one.left));
    SelectObject(s.dc, HostStockFont());
    DeleteObject(font);
}

TEST(GdiText, AlignmentPlacesTheAdvancesAroundThePoint) {
    struct Case {
        UINT align;
        int left; // expected left end of the 30-pixel advance box relative to x
        int top;  // expected top of the cell relative to y, in ascents/heights
    } cases[] = {{TA_LEFT | TA_TOP, 0, 0},
                 {TA_RIGHT | TA_TOP, -30, 0},
                 {TA_CENTER | TA_TOP, -15, 0},
                 {TA_LEFT | TA_BASELINE, 0, 1},
                 {TA_LEFT | TA_BOTTOM, 0, 2}};
    // Text is drawn at (60, 40) with an opaque background, so the filled box shows where the cell
    // went. Its 30-pixel advance starts at 60, 30 or 45 for left, right and centre.
    for (const Case& c : cases) {
        MemorySurface s(120, 80);
        HFONT font = MakeFont(20);
        SelectObject(s.dc, font);
        TEXTMETRICA tm{};
        GetTextMetricsA(s.dc, &tm);
        SetBkColor(s.dc, RGB(0, 0, 255));
        SetTextAlign(s.dc, c.align);
        const INT dx[] = {10, 10, 10};
        ExtTextOutA(s.dc, 60, 40, 0, nullptr, "iii", 3, dx);
        RECT box = s.Extent(0x001F);
        // Baseline alignment puts the top one ascent above y and bottom alignment one full height
        // above it, here 40 - 20 = 20.
        int expectedTop = c.top == 0 ? 40 : c.top == 1 ? 40 - tm.tmAscent : 40 - tm.tmHeight;
        EXPECT_EQ(box.left, 60 + c.left) << c.align;
        EXPECT_EQ(box.top, expectedTop) << c.align;
        SelectObject(s.dc, HostStockFont());
        DeleteObject(font);
    }
}

TEST(GdiText, ClipsToTheSurfaceAndToTheClipRectangle) {
    MemorySurface s(30, 12);
    HFONT font = MakeFont(30);
    SelectObject(s.dc, font);
    SetBkColor(s.dc, RGB(0, 0, 255));
    // Far over every edge: nothing outside the surface is touched (the sanitizer watches).
    ASSERT_TRUE(ExtTextOutA(s.dc, -20, -15, 0, nullptr, "WWWWWW", 6, nullptr));
    std::fill(s.pixels.begin(), s.pixels.end(), kSentinel);
    RECT clip{5, 2, 12, 9};
    // The cell starts at (0, -5) and is 30 high, so it covers the whole clip rectangle and only
    // clipping can set the edges of the box.
    ASSERT_TRUE(ExtTextOutA(s.dc, 0, -5, ETO_CLIPPED, &clip, "WWWW", 4, nullptr));
    RECT box = s.Extent(0x001F);
    EXPECT_EQ(box.left, 5);
    EXPECT_EQ(box.top, 2);
    // Only an upper bound, because glyph ink in the text colour may cover the last background
    // column or row.
    EXPECT_LE(box.right, 12);
    EXPECT_LE(box.bottom, 9);
    SelectObject(s.dc, HostStockFont());
    DeleteObject(font);
}

// The results of one GetCharacterPlacementA call, held in containers that own their memory.
struct Placement {
    std::vector<UINT> order;
    std::vector<int> dx;
    std::vector<WORD> glyphs;
    std::string out;
    UINT glyphCount;
    int maxFit;
    DWORD extent;
};

// Runs a placement with room for one entry per byte, the most a text can need, then trims the
// arrays to the count returned. `maxExtent` is in pixels and goes with GCP_MAXEXTENT.
Placement Place(HDC dc, const std::string& text, DWORD flags, int maxExtent = 0) {
    size_t n = text.size();
    Placement p{
        std::vector<UINT>(n), std::vector<int>(n), std::vector<WORD>(n), std::string(n, '\0'), 0, 0, 0};
    GCP_RESULTSA r{};
    r.lStructSize = sizeof r;
    r.lpOutString = p.out.data();
    r.lpOrder = p.order.data();
    r.lpDx = p.dx.data();
    r.lpGlyphs = p.glyphs.data();
    // On entry this is the capacity of the arrays, and on return the number of entries used.
    r.nGlyphs = static_cast<UINT>(n);
    p.extent = GetCharacterPlacementA(dc, text.data(), static_cast<int>(n), maxExtent, &r, flags);
    p.glyphCount = r.nGlyphs;
    p.maxFit = r.nMaxFit;
    // `out` is not trimmed, since it holds bytes and a double-byte character takes two of them for
    // one entry.
    p.order.resize(r.nGlyphs);
    p.dx.resize(r.nGlyphs);
    p.glyphs.resize(r.nGlyphs);
    return p;
}

// Japanese and Korean report double-byte text, Hebrew and Arabic report reordering. Thai needs
// neither, so it reports 0 like ANSI.
TEST(GdiPlacement, ReportsTheLanguageOfTheFont) {
    struct Case {
        BYTE charSet;
        DWORD info;
    } cases[] = {{ANSI_CHARSET, 0},
                 {SHIFTJIS_CHARSET, GCP_DBCS},
                 {HANGEUL_CHARSET, GCP_DBCS},
                 {HEBREW_CHARSET, GCP_REORDER},
                 {ARABIC_CHARSET, GCP_REORDER},
                 {THAI_CHARSET, 0}};
    for (const Case& c : cases) {
        MemorySurface s(4, 4);
        HFONT font = MakeFont(20, "Arial", FW_NORMAL, c.charSet);
        SelectObject(s.dc, font);
        EXPECT_EQ(GetFontLanguageInfo(s.dc), c.info) << int(c.charSet);
        SelectObject(s.dc, HostStockFont());
        DeleteObject(font);
    }
    EXPECT_EQ(GetFontLanguageInfo(nullptr), GCP_ERROR);
}

TEST(GdiPlacement, OrdersRightToLeftTextVisuallyWithLatinRunsKept) {
    struct Case {
        std::string text;
        DWORD flags;
        // Entry i is the visual position of input character i. For "\xE0 ab" the order 3, 2, 0, 1
        // puts the Latin pair first, then the space, then the Hebrew letter, which gives "ab
        // \xE0".
        std::vector<UINT> order;
    } cases[] = {
        {"\xE0\xE1", GCP_REORDER, {1, 0}},
        {"ab", GCP_REORDER, {0, 1}},
        {"\xE0 ab", GCP_REORDER, {3, 2, 0, 1}},
        {"\xE0 a b \xE1", GCP_REORDER, {6, 5, 2, 3, 4, 1, 0}},
        {"\xE0\xE1", 0, {0, 1}},
    };
    MemorySurface s(4, 4);
    HFONT font = MakeFont(20, "Arial", FW_NORMAL, HEBREW_CHARSET);
    SelectObject(s.dc, font);
    // In the longest case the space between the two Latin letters stays inside their run at
    // position 3, while the outer spaces swap sides. Without GCP_REORDER the text keeps its input
    // order.
    for (const Case& c : cases) {
        Placement p = Place(s.dc, c.text, c.flags);
        EXPECT_EQ(p.order, c.order) << c.text;
        // The output string and the glyphs follow the visual order.
        for (size_t i = 0; i < c.order.size(); ++i)
            EXPECT_EQ(p.out[c.order[i]], c.text[i]);
        // Glyph 0 is the missing glyph, so this also requires the face to cover the first
        // character.
        EXPECT_NE(p.glyphs[c.order[0]], 0) << c.text;
    }
    SelectObject(s.dc, HostStockFont());
    DeleteObject(font);
}

TEST(GdiPlacement, GivesOneEntryPerCharacterOfADoubleByteText) {
    MemorySurface s(4, 4);
    HFONT font = MakeFont(20, "Arial", FW_NORMAL, SHIFTJIS_CHARSET);
    SelectObject(s.dc, font);
    // Four bytes but three characters: 0x82 0xA0 is one Hiragana letter. The literal is split
    // because "b" would be read as part of the hex escape.
    const std::string text = "a\x82\xA0"
                             "b";
    Placement p = Place(s.dc, text, GCP_DBCS);
    EXPECT_EQ(p.glyphCount, 3u);
    EXPECT_EQ(p.order, (std::vector<UINT>{0, 1, 2}));
    EXPECT_EQ(p.out, text);
    int sum = p.dx[0] + p.dx[1] + p.dx[2];
    // The low word of the result is the total width and the high word the height.
    EXPECT_EQ(static_cast<int>(p.extent & 0xFFFF), sum);
    TEXTMETRICA tm{};
    GetTextMetricsA(s.dc, &tm);
    EXPECT_EQ(static_cast<LONG>(p.extent >> 16), tm.tmHeight);
    // Characters that fit in an extent, in reading order.
    EXPECT_EQ(Place(s.dc, text, GCP_MAXEXTENT, p.dx[0] + p.dx[1]).maxFit, 2);
    // One pixel short of the first two advances, so the second character no longer fits.
    EXPECT_EQ(Place(s.dc, text, GCP_MAXEXTENT, p.dx[0] + p.dx[1] - 1).maxFit, 1);
    SelectObject(s.dc, HostStockFont());
    DeleteObject(font);
}

TEST(GdiCodePages, BytesDecodeAsTheirCodePage) {
    // The same ideographic full stop U+3002 is reached from four double-byte code pages, each with
    // its own bytes. A lone lead byte 0x82 gives code 0 with length 1, so a caller can step past
    // it.
    struct Case {
        UINT codePage;
        std::string bytes;
        char32_t code;
        int length;
    } cases[] = {
        {1252, "\x80", 0x20AC, 1},    {1252, "\x9F", 0x0178, 1},    {1252, "\x81", 0x0081, 1},
        {1252, "\xE9", 0x00E9, 1},    {932, "\x82\xA0", 0x3042, 2}, {932, "\xB1", 0xFF71, 1},
        {932, "\x81\x42", 0x3002, 2}, {936, "\xA1\xA3", 0x3002, 2}, {950, "\xA1\x43", 0x3002, 2},
        {949, "\xA1\xA3", 0x3002, 2}, {932, "\x82", 0, 1},          {1251, "\xC0", 0x0410, 1},
        {1255, "\xE0", 0x05D0, 1},    {1258, "\xC3", 0x0102, 1},    {1256, "\xC7", 0x0627, 1},
    };
    for (const Case& c : cases) {
        HostDecodedChar d = HostDecodeChar(c.codePage, reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                           static_cast<int>(c.bytes.size()));
        EXPECT_EQ(d.code, c.code) << c.codePage << " " << std::hex << int((unsigned char)c.bytes[0]);
        EXPECT_EQ(d.bytes, c.length);
    }
    // The single-number form packs lead * 256 + trail, so 0x82A0 stands for the bytes 0x82 0xA0.
    EXPECT_EQ(HostDecodeCode(932, 0x82A0), char32_t(0x3042));
    EXPECT_EQ(HostDecodeCode(932, 0x82), char32_t(0));
    // Code page 1252 has single bytes only, so a code above 255 names no character.
    EXPECT_EQ(HostDecodeCode(1252, 0x82A0), char32_t(0));
}

} // namespace
