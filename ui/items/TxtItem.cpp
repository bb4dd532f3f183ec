/*
 * Lays out and draws one piece of text through the game's font manager and a GDI device context.
 * Creating and laying out ask the manager for the size the stored text needs; drawing fills the
 * manager's formatter anew and lets it write into the item's box. Both use the same text, font
 * index and alignments, so a new text or alignment leaves the size as it was until the text is
 * laid out again.
 */
#include "ui/items/TxtItem.h"

#include <new>

#include "engine/display/DirectDrawSurface.h"
#include "game/core/Game.h"
#include "media/text/FontManager.h"
#include "scene/base/SceneServices.h"
#include "ui/items/DirectDrawFontSurface.h"

namespace {

// Stands in for a null or empty text, so that the font layer gets at least one character to lay
// out.
constexpr const char* kBlankText = " ";

CFontManager* GameFontManager() {
    CGame* game = GetGame();
    return game ? game->GetFontManager() : nullptr;
}

} // namespace

// Swaps red and blue and drops the alpha: 0xFF112233 gives 0x11 | 0x2200 | 0x330000, which is
// 0x00332211.
std::uint32_t ArgbToColorRef(std::uint32_t argb) {
    return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
}

CTxtItem::~CTxtItem() {
    CTxtItem::Destroy();
}

void CTxtItem::Destroy() {
    CItem::Destroy();
    text.clear();
    text.shrink_to_fit();
    hasText = false;
}

bool CTxtItem::SetText(const char* newText) {
    try {
        text = (newText && *newText) ? newText : kBlankText;
    } catch (const std::bad_alloc&) {
        // Running out of memory leaves an item without text, which Layout, Measure and Draw then
        // skip.
        text.clear();
        hasText = false;
        return false;
    }
    hasText = true;
    return true;
}

bool CTxtItem::Create(const char* name, const char* newText, int fontIndex, const std::uint32_t* colourPtr,
                      CDirectDrawWindow* window, int x, int y, int horizontal, int vertical, int width,
                      int height) {
    if (!newText || !window)
        return false;
    fontManager = GameFontManager();
    if (!fontManager || !SetText(newText))
        return false;
    font = static_cast<std::uint8_t>(fontIndex);
    colour = colourPtr ? *colourPtr : 0;
    alignX = horizontal;
    alignY = vertical;
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;

    CDirectDrawFontSurface surface(SceneGame().GetBackBuffer());
    CFontBox box{x, y, width, height};
    if (!fontManager->MeasureBox(&box, &surface, text.c_str(), font, alignX, alignY, false))
        return false;
    // Each open side is filled in by itself: 300 by -1 keeps the width of 300 and takes just the
    // height from the box.
    if (width < 0)
        width = box.width;
    if (height < 0)
        height = box.height;
    return CItem::Create(name, x, y, width, height);
}

void CTxtItem::Layout(bool locked) {
    if (!fontManager || !hasText)
        return;
    CDirectDrawFontSurface surface(SceneGame().GetBackBuffer());
    CFontBox box{m_x, m_y, -1, -1};
    if (!fontManager->MeasureBox(&box, &surface, text.c_str(), font, alignX, alignY, locked))
        return;
    SetSize(box.width, box.height);
}

void CTxtItem::Measure(bool locked) {
    if (!fontManager || !hasText)
        return;
    CDirectDrawFontSurface surface(SceneGame().GetBackBuffer());
    SetSize(m_width, fontManager->MeasureText(m_width, &surface, text.c_str(), font, alignX, alignY, locked));
}

void CTxtItem::Draw(CDirectDrawSurface* surface, bool locked) {
    if (!m_visible)
        return;
    // The manager found here serves the next call; this one draws nothing.
    if (!fontManager) {
        fontManager = GameFontManager();
        return;
    }
    if (font >= fontManager->GetFontCount() || !hasText || !surface)
        return;

    CTextFormatter& formatter = fontManager->GetFormatter();
    formatter.Box = RECT{m_x, m_y, m_x + m_width, m_y + m_height};
    formatter.HorizontalAlign = alignX;
    formatter.VerticalAlign = alignY;
    formatter.TextColor = ArgbToColorRef(colour);
    formatter.Text = text.c_str();
    formatter.TextLength = static_cast<int>(text.size());
    formatter.DrawEnabled = true;

    CDirectDrawFontSurface target(surface);
    // DirectDraw gives no device context for a locked surface, so the caller's lock is let go here
    // and taken again at the end, even when GetDC fails.
    if (locked)
        target.Unlock();
    if (HDC dc = target.GetDC()) {
        formatter.Font.Select(dc, fontManager->GetFont(font));
        formatter.Font.LineBreakKind = CTextFont::kLineBreakLF;
        formatter.DrawText(dc, nullptr, nullptr);
        target.ReleaseDC(dc);
    }
    if (locked)
        target.Lock();
}
