/*
 * Checks how a CTextFont takes over a font selected into a device context, and which characters it
 * accepts as a line break. The first test works on a real device context over a small pixel
 * buffer, selecting one handle, the same handle again and then another, and watches whether the
 * renderer is kept or replaced. The second needs no device context, because the answer depends on
 * LineBreakKind and the characters alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "host/SurfaceDC.h"
#include "media/text/SimpleTextRenderer.h"
#include "media/text/TextFont.h"

namespace {

// Counts the calls to Prepare and passes them on, so a test can tell a renderer that was kept from
// one that was prepared again.
class CCountingRenderer : public CSimpleTextRenderer {
public:
    using CSimpleTextRenderer::CSimpleTextRenderer;
    int Prepare(HDC dc) override {
        ++prepared;
        return CSimpleTextRenderer::Prepare(dc);
    }
    int prepared = 0;
};

// The buffer is declared before the device context because members are initialised in that order
// and dc takes the buffer's address. Eight by eight makes the 64 pixels, and a row of 16-bit
// pixels takes 16 bytes.
struct DeviceContext {
    std::vector<std::uint16_t> pixels = std::vector<std::uint16_t>(64);
    HDC dc = HostCreateSurfaceDC({pixels.data(), 8, 8, 16, true});
    ~DeviceContext() { HostReleaseSurfaceDC(dc); }
};

TEST(TextFont, SelectingTakesTheMetricsAndKeepsTheRendererOfTheSameHandle) {
    DeviceContext context;
    CTextFont font;
    font.Style.Height = 20;
    font.Style.Width = 0;
    font.Style.CharSet = ANSI_CHARSET;
    HFONT a = font.CreateFont();
    font.Style.Height = 30;
    HFONT b = font.CreateFont();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    HGDIOBJ stock = font.Select(context.dc, a);
    EXPECT_NE(stock, nullptr);
    TEXTMETRICA tm{};
    GetTextMetricsA(context.dc, &tm);
    EXPECT_EQ(font.LineHeight(), tm.tmHeight);
    EXPECT_EQ(font.AverageCharWidth(), tm.tmAveCharWidth);
    EXPECT_EQ(font.BlankChar, static_cast<char>(tm.tmBreakChar));
    EXPECT_EQ(font.Script(), CTextFont::kScriptAnsi);
    EXPECT_EQ(font.Handle(), a);
    auto* simple = dynamic_cast<CSimpleTextRenderer*>(font.Renderer());
    ASSERT_NE(simple, nullptr);
    EXPECT_EQ(simple->WidthCount(), 256u);

    // The same handle again: the renderer stays and is not prepared again.
    auto counting = std::make_unique<CCountingRenderer>(&font);
    // The raw pointer stays usable after the move, as the font then owns the object.
    CCountingRenderer* kept = counting.get();
    font.SetRenderer(std::move(counting));
    EXPECT_EQ(font.Select(context.dc, a), a);
    EXPECT_EQ(font.Renderer(), kept);
    EXPECT_EQ(kept->prepared, 0);
    ASSERT_NE(font.LineBreaker(), nullptr);

    // Another handle: a new, prepared renderer and the new font's metrics.
    EXPECT_EQ(font.Select(context.dc, b), a);
    EXPECT_NE(dynamic_cast<CSimpleTextRenderer*>(font.Renderer()), nullptr);
    GetTextMetricsA(context.dc, &tm);
    EXPECT_EQ(font.LineHeight(), tm.tmHeight);
    EXPECT_GT(font.LineHeight(), 20);

    // GDI does not delete a font while it is selected, so the stock object goes back in before
    // both handles are deleted.
    SelectObject(context.dc, stock);
    EXPECT_TRUE(DeleteObject(a));
    EXPECT_TRUE(DeleteObject(b));
}

// A break is judged at the given position: with the LF kind "\r\n" is refused because its first
// character is a CR, and the CRLF kind wants both characters.
TEST(TextFont, LineBreaksFollowTheKind) {
    struct Case {
        int kind;
        const char* text;
        bool isBreak;
    } cases[] = {
        {CTextFont::kLineBreakCR, "\r", true},     {CTextFont::kLineBreakCR, "\n", false},
        {CTextFont::kLineBreakLF, "\n", true},     {CTextFont::kLineBreakLF, "\r\n", false},
        {CTextFont::kLineBreakCRLF, "\r\n", true}, {CTextFont::kLineBreakCRLF, "\r", false},
        {CTextFont::kLineBreakCRLF, "\n", false},
    };
    for (const Case& c : cases) {
        CTextFont font;
        font.LineBreakKind = c.kind;
        EXPECT_EQ(font.IsLineBreak(c.text), c.isBreak) << c.kind;
        EXPECT_FALSE(font.IsLineBreak(nullptr));
    }
}

} // namespace
