/*
 * Turns vertical mouse movement over a thumb sprite into a clamped value and tells the script
 * about it. Update reads the mouse, starts, continues or ends a drag, and then has PlaceThumb
 * derive the thumb's position from the value. The value is the master: SetLevel changes it without
 * moving the thumb, which follows at the next Update. Leaving a drag goes through EndDrag, which
 * pairs with the hiding of the cursor at its start.
 */
#include "ui/items/SliderItem.h"

#include <algorithm>
#include <cmath>

#include "game/core/Game.h"
#include "scene/base/SceneServices.h"

namespace {

constexpr int kLeftButton = 6;

void ShowGameCursor(bool show) {
    if (CGame* game = GetGame())
        game->ShowCursor(show);
}

} // namespace

CSliderItem::~CSliderItem() {
    EndDrag();
}

void CSliderItem::Destroy() {
    EndDrag();
}

void CSliderItem::EndDrag() {
    // Without this guard, destroying or disabling an idle slider would show a cursor that
    // something else had hidden.
    if (!dragging)
        return;
    dragging = false;
    ShowGameCursor(true);
}

bool CSliderItem::Create(const char* name, const char* thumbFile, const CDirectDrawWindow* window, int x,
                         int y, int width, int height) {
    if (!CItem::Create(name, x, y, width, height))
        return false;
    if (!thumb.Create(name, thumbFile, 0, window, x, y, false))
        return false;
    // Centres the thumb across the slider: x 100, width 20 and a thumb 10 wide give 105.
    thumb.SetPosition(x + width / 2 - thumb.GetWidth() / 2, y);
    return true;
}

void CSliderItem::Draw(CDirectDrawSurface* surface, bool locked) {
    if (m_visible)
        thumb.Draw(surface, locked);
}

bool CSliderItem::HitTest(int x, int y) {
    return thumb.HitTest(x, y);
}

void CSliderItem::SetPosition(int x, int y) {
    CItem::SetPosition(x, y);
    thumb.SetPosition(x, y);
}

bool CSliderItem::SetLevel(float level) {
    // Clamping would let NaN through, since its comparisons are all false, and the value would
    // then stay NaN.
    if (std::isnan(level))
        return false;
    // The upper bound is never taken below the minimum, because std::clamp is undefined when its
    // bounds are reversed.
    value = std::clamp(level, minimum, std::max(minimum, maximum));
    ActionNotify("Scroll", 0, 0);
    return true;
}

void CSliderItem::PlaceThumb() {
    const float range = maximum - minimum;
    double ratio = range > 0.0f ? (static_cast<double>(value) - minimum) / range : 0.0;
    // Extreme limits can make the division give NaN, which must not reach the cast to int.
    if (!std::isfinite(ratio))
        ratio = 0.0;
    ratio = std::clamp(ratio, 0.0, 1.0);
    thumb.SetPosition(m_x + m_width / 2 - thumb.GetWidth() / 2, m_y + static_cast<int>(ratio * m_height));
}

void CSliderItem::Update(int timeMs) {
    (void)timeMs;
    // A hidden or disabled slider neither reports nor starts a drag; one under way ends.
    if (!m_visible || !m_enabled) {
        EndDrag();
        return;
    }
    int mouseX = 0;
    int mouseY = 0;
    bool now = false;
    bool before = false;
    if (!SceneGame().GetMousePosition(mouseX, mouseY) ||
        !SceneGame().GetInputButton(kLeftButton, now, before))
        return;
    if (dragging) {
        if (now) {
            // The thumb stays under the pointer: each pixel of vertical travel moves the value by
            // the range over the slider's height (by one when it has no height).
            const double range = static_cast<double>(std::max(minimum, maximum)) - minimum;
            const double perPixel = m_height > 0 ? range / m_height : 1.0;
            // Computed from the drag's start rather than the previous frame, so rounding does not
            // build up. With range 100 and height 200, ten pixels down from 50 give 50 + 10 * 0.5
            // = 55.
            const double v = dragStartValue + (static_cast<double>(mouseY) - dragStartY) * perPixel;
            value = std::clamp(static_cast<float>(v), minimum, std::max(minimum, maximum));
            ActionNotify("Scroll", 0, 0);
        } else {
            EndDrag();
        }
    } else if (now && !before && HitTest(mouseX, mouseY)) {
        // Only a fresh press gets here, so a button already held when the pointer reaches the
        // thumb does not grab it. The value itself changes from the next held frame on.
        dragStartY = mouseY;
        dragStartValue = value;
        ShowGameCursor(false);
        dragging = true;
    }
    PlaceThumb();
}
