/*
 * Moves a block of text upwards as time passes. Create measures the wrapped text and builds the
 * inner text item with that height; Update turns elapsed time into whole one-pixel steps of the
 * offset; Draw places the inner item from that offset. The offset and the leftover milliseconds
 * are the state Update and Draw depend on, and Create resets both so that an item can be started
 * again.
 */
#include "ui/items/ScrollTextItem.h"

#include <string>

#include "game/core/Game.h"
#include "media/text/FontManager.h"
#include "scene/base/SceneServices.h"
#include "ui/items/DirectDrawFontSurface.h"

namespace {

constexpr int kAlignCentre = 2;
constexpr int kAlignTop = 0;

} // namespace

bool CScrollTextItem::Create(const char* name, const char* text, int fontIndex,
                             const CDirectDrawWindow* window, int x, int y, int width, int height,
                             const std::uint32_t* textColour) {
    Destroy();
    if (!CItem::Create(name, x, y, width, height))
        return false;
    font = fontIndex;
    colour = textColour ? *textColour : 0;
    scrollOffset = kStartOffset;
    lastTime = -1;
    pendingMs = 0;
    CGame* game = GetGame();
    if (game)
        game->ShowCursor(false);
    textHeight = 0;
    if (game && text) {
        CDirectDrawFontSurface surface(SceneGame().GetBackBuffer());
        // Measured with the same width, font and alignment that the inner item gets below, so its
        // box is as high as the wrapped lines need.
        textHeight =
            game->GetFontManager()->MeasureText(width, &surface, text, font, kAlignCentre, kAlignTop, false);
    }
    return txt.Create("Txt", text, font, &colour, const_cast<CDirectDrawWindow*>(window), 0, 0, kAlignCentre,
                      kAlignTop, width, textHeight);
}

bool CScrollTextItem::CreateById(const char* name, std::uint32_t stringId, int fontIndex,
                                 const CDirectDrawWindow* window, int x, int y, int width, int height,
                                 const std::uint32_t* textColour) {
    CGame* game = GetGame();
    const char* found = game ? game->stringManager.GetString(stringId) : nullptr;
    // The manager's buffer is valid only until its next call.
    const std::string text = found ? found : "";
    return Create(name, found ? text.c_str() : nullptr, fontIndex, window, x, y, width, height, textColour);
}

void CScrollTextItem::Update(int timeMs) {
    // -1 marks an item not updated since Create. That first call only starts the clock and moves
    // the offset from -20 to -10, so for an item at y 10 the text goes from 350 to 340 - 10 + 10 =
    // 340.
    if (lastTime == -1) {
        lastTime = timeMs;
        scrollOffset = kFirstUpdateOffset;
        pendingMs = 0;
        return;
    }
    pendingMs += timeMs - lastTime;
    // The comparison is strict, so exactly 80 ms still waits. A gap of 1000 ms takes 12 steps and
    // keeps 40 ms for the next call, so slow frames lose no time.
    while (pendingMs > kStepMs) {
        scrollOffset += 1;
        pendingMs -= kStepMs;
    }
    lastTime = timeMs;
}

void CScrollTextItem::Draw(CDirectDrawSurface* surface, bool locked) {
    txt.SetPosition(m_x, m_y + kTextDrop - scrollOffset);
    txt.Draw(surface, locked);
}
