/*
 * Implements a button made of an optional sprite, an optional label and an optional tooltip, all
 * owned by the button. It is built either by Create, which derives the button's size from its
 * parts, or by CreateInBox, which fits the parts into a given box. Update then polls the mouse,
 * picks the sprite frame and label colour, sets the tooltip flag and sends the "Clic" and "Focus"
 * notifications. Draw only reads that state, along with the tooltip rectangle that PlaceToolTip
 * computed.
 */
#include "ui/items/ButtonItem.h"

#include <algorithm>
#include <new>

#include "engine/display/DirectDrawSurface.h"
#include "engine/display/DirectDrawWindow.h"
#include "engine/image/Image.h"
#include "scene/base/SceneServices.h"

namespace {

constexpr int kLeftButton = 6;
constexpr int kToolTipMargin = 5;
constexpr int kToolTipBorder = 2;
constexpr std::uint32_t kToolTipColour = 0xffffffff;
constexpr std::uint32_t kToolTipBack = 0xff000000;
constexpr int kAlignNatural = 4;

constexpr int kFrameNormal = 0;
constexpr int kFrameHover = 1;
constexpr int kFrameDisabled = 2;

// Label alignments of the placement codes in a box; codes 7 and 8 are not placements.
struct BoxPlace {
    bool valid;
    int alignX;
    int alignY;
};
// Indexed by placement code. On both axes 0 is left or top, 1 is right or bottom and 2 is centred,
// so code 3 {1, 2} means right edge, middle height. Each entry must agree with the same case in
// PlaceInBox, or sprite and label would read one code differently.
constexpr BoxPlace kBoxPlaces[] = {
    {true, 2, 0}, {true, 2, 1},  {true, 0, 2},  {true, 1, 2}, {true, 2, 2}, {true, 1, 0},
    {true, 0, 0}, {false, 0, 0}, {false, 0, 0}, {true, 0, 1}, {true, 1, 1},
};

// Where a sprite of w x h goes in the box for the code.
void PlaceInBox(int code, int x, int y, int width, int height, int w, int h, int& px, int& py) {
    // With x 10, width 100 and a sprite 30 wide this gives 10 + 50 - 15 = 45. A sprite larger than
    // the box starts before the box's edge.
    const int centreX = x + width / 2 - w / 2;
    const int middleY = y + height / 2 - h / 2;
    switch (code) {
    case 0:
        px = centreX, py = y;
        break;
    case 1:
        px = centreX, py = y + height - h;
        break;
    case 2:
        px = x, py = middleY;
        break;
    case 3:
        px = x + width - w, py = middleY;
        break;
    case 4:
        px = centreX, py = middleY;
        break;
    case 5:
        px = x + width - w, py = y;
        break;
    case 6:
        px = x, py = y;
        break;
    case 9:
        px = x, py = y + height - h;
        break;
    // Serves code 10, bottom right. CreateInBox rejects 7, 8 and out-of-range codes before
    // calling.
    default:
        px = x + width - w, py = y + height - h;
        break;
    }
}

} // namespace

CButtonItem::~CButtonItem() {
    CButtonItem::Destroy();
}

// The parts are null afterwards, so the destructor's call skips them if Destroy has already run.
void CButtonItem::Destroy() {
    if (sprite)
        sprite->Destroy();
    sprite.reset();
    if (label)
        label->Destroy();
    label.reset();
    if (toolTip)
        toolTip->Destroy();
    toolTip.reset();
    toolTipShown = false;
    CItem::Destroy();
}

// Fails at once only when both strings are null. An empty string passes that check but makes no
// part. With a 30x30 sprite, a 50x12 label and a gap of 4, the button is 84x30.
bool CButtonItem::Create(const char* name, const char* spriteFile, const char* labelText, int labelFont,
                         std::int16_t gap, const CDirectDrawWindow* window, int x, int y,
                         std::int16_t labelOffsetY) {
    if (!spriteFile && !labelText)
        return false;
    int width = 0;
    int height = 0;
    if (spriteFile && *spriteFile) {
        sprite.reset(new (std::nothrow) CSpriteItem);
        if (sprite) {
            sprite->Create(name, spriteFile, 0, window, x, y, false);
            width = sprite->GetWidth();
            height = sprite->GetHeight();
        }
    }
    if (labelText && *labelText) {
        label.reset(new (std::nothrow) CTxtItem);
        if (label) {
            label->Create(name, labelText, labelFont, &colours[0], const_cast<CDirectDrawWindow*>(window), x,
                          y + labelOffsetY, kAlignNatural, 0, -1, -1);
            width += label->GetWidth() + gap;
            height = std::max(height, label->GetHeight());
        }
    }
    const int spriteWidth = sprite ? sprite->GetWidth() : 0;
    // The final height is the taller of the two parts, so vertical centring has to wait until both
    // exist. In the 30x30 and 50x12 case the label lands at x + 34, y + 9, plus labelOffsetY.
    if (sprite)
        sprite->SetPosition(x, y + height / 2 - sprite->GetHeight() / 2);
    if (label) {
        if (sprite)
            label->SetPosition(x + spriteWidth + gap, y + height / 2 - label->GetHeight() / 2 + labelOffsetY);
        else
            label->SetPosition(x, y + height / 2 - label->GetHeight() / 2);
    }
    // The base comes last here because the size is known only now; CreateInBox is given its size
    // and starts with the base.
    return CItem::Create(name, x, y, width, height);
}

// A placement code is checked only if its part exists, so the code of an absent part is ignored.
// Parts already made when this returns false stay owned until Destroy.
bool CButtonItem::CreateInBox(const char* name, const char* spriteFile, int spritePlace,
                              const char* labelText, int labelFont, int labelPlace,
                              const CDirectDrawWindow* window, int x, int y, int width, int height,
                              bool pixelHitTest) {
    if (!CItem::Create(name, x, y, width, height))
        return false;
    if (!spriteFile && !labelText)
        return false;
    if (spriteFile) {
        sprite.reset(new (std::nothrow) CSpriteItem);
        if (sprite) {
            sprite->Create(name, spriteFile, 0, window, x, y, false);
            sprite->SetPixelHitTest(pixelHitTest);
        }
    }
    if (labelText) {
        label.reset(new (std::nothrow) CTxtItem);
        if (label)
            label->Create(name, labelText, labelFont, &colours[0], const_cast<CDirectDrawWindow*>(window), x,
                          y, kAlignNatural, 0, -1, -1);
    }
    constexpr int kPlaceCount = static_cast<int>(std::size(kBoxPlaces));
    if (sprite) {
        if (spritePlace < 0 || spritePlace >= kPlaceCount || !kBoxPlaces[spritePlace].valid)
            return false;
        int px = x;
        int py = y;
        PlaceInBox(spritePlace, x, y, width, height, sprite->GetWidth(), sprite->GetHeight(), px, py);
        sprite->SetPosition(px, py);
    }
    if (label) {
        if (labelPlace < 0 || labelPlace >= kPlaceCount || !kBoxPlaces[labelPlace].valid)
            return false;
        // Unlike the sprite, which is moved, the label takes the size of the whole box and is
        // aligned inside it.
        label->SetAlign(kBoxPlaces[labelPlace].alignX, kBoxPlaces[labelPlace].alignY);
        label->SetSize(width, height);
    }
    return true;
}

// A null pointer keeps the current colour. Update applies the stored colours to the label.
void CButtonItem::SetColors(const std::uint32_t* normal, const std::uint32_t* hoverColour,
                            const std::uint32_t* disabled) {
    if (normal)
        colours[0] = *normal;
    if (hoverColour)
        colours[1] = *hoverColour;
    if (disabled)
        colours[2] = *disabled;
}

// Null removes the tooltip. Otherwise an existing item is reused, and a new one is stored only
// once its Create succeeds, so a failed first call leaves no half-made tooltip.
bool CButtonItem::SetToolTip(const char* text) {
    if (!text) {
        if (toolTip)
            toolTip->Destroy();
        toolTip.reset();
        toolTipShown = false;
        return true;
    }
    if (!toolTip) {
        std::unique_ptr<CTxtItem> item(new (std::nothrow) CTxtItem);
        if (!item)
            return false;
        const std::uint32_t white = kToolTipColour;
        auto* window = const_cast<CDirectDrawWindow*>(SceneGame().GetWindow());
        if (!item->Create(kToolTipName, text, 0, &white, window, 0, 0, kAlignNatural, 0, -1, -1))
            return false;
        toolTip = std::move(item);
    } else if (!toolTip->SetText(text)) {
        return false;
    }
    PlaceToolTip();
    return true;
}

// Needs a non-null toolTip. The text is centred over the button, then pushed back on screen: on a
// 640 wide screen, a button at x 600, 30 wide, with an 80 wide text gives 575, which ends past 635
// and so becomes 555.
void CButtonItem::PlaceToolTip() {
    toolTip->Layout(false);
    const int tw = toolTip->GetWidth();
    const int th = toolTip->GetHeight();
    const int screenWidth = m_screenWidth;
    const int screenHeight = m_screenHeight;
    int tx = m_x + m_width / 2 - tw / 2;
    if (tx < kToolTipMargin)
        tx = kToolTipMargin;
    else if (tx + tw > screenWidth - kToolTipMargin)
        tx = screenWidth - tw - kToolTipMargin;
    // Centres the text on the button's top edge. The lower limit has no margin, so the border
    // added below can reach past the screen, and Draw clamps it.
    int ty = m_y - th / 2;
    if (ty < kToolTipMargin)
        ty = kToolTipMargin;
    else if (ty + th > screenHeight)
        ty = screenHeight - th;
    toolTip->SetPosition(tx, ty);
    toolTip->Layout(false);
    toolTipBox = ItemRect{tx - kToolTipBorder, ty - kToolTipBorder, tx + tw + kToolTipBorder,
                          ty + th + kToolTipBorder};
}

void CButtonItem::SetPosition(int x, int y) {
    CItem::SetPosition(x, y);
    if (sprite)
        sprite->SetPosition(x, y);
    if (label)
        label->SetPosition(x, y);
    if (toolTip && toolTipShown)
        PlaceToolTip();
}

void CButtonItem::Update(int timeMs) {
    (void)timeMs;
    if (!m_visible)
        return;
    if (!m_enabled) {
        toolTipShown = false;
        // Frame 2 exists only with three or more frames; a shorter sprite keeps its current frame.
        if (sprite && sprite->GetFrameCount() > 2)
            sprite->frame = kFrameDisabled;
        if (label)
            label->SetColour(colours[2]);
        return;
    }
    if (!SceneGame().IsCursorVisible()) {
        toolTipShown = false;
        return;
    }

    int mouseX = 0;
    int mouseY = 0;
    const bool hasMouse = SceneGame().GetMousePosition(mouseX, mouseY);
    bool focusChanged = false;
    bool click = false;
    if (hasMouse && HitTest(mouseX, mouseY)) {
        // hover holds the result of the previous pass, so "Focus" is sent on entering or leaving
        // and not while the pointer rests.
        if (!hover) {
            hover = true;
            focusChanged = true;
        }
        bool now = false;
        bool before = false;
        if (!SceneGame().GetInputButton(kLeftButton, now, before))
            return;
        // Only the change from up to down counts, so holding the button gives one click. The
        // tooltip hides for that pass and returns on the next if the pointer is still over the
        // button.
        if (now && !before) {
            click = true;
            toolTipShown = false;
        } else {
            toolTipShown = true;
        }
        if (sprite && sprite->GetFrameCount() > 1)
            sprite->frame = kFrameHover;
        if (label)
            label->SetColour(colours[1]);
        if (click)
            ActionNotify("Clic", 0, 0);
    } else {
        toolTipShown = false;
        if (hover) {
            hover = false;
            focusChanged = true;
        }
        if (sprite && sprite->GetFrameCount() > 0)
            sprite->frame = kFrameNormal;
        if (label)
            label->SetColour(colours[0]);
    }
    // Sent after any "Clic" of the same pass, with 1 for entering and 0 for leaving.
    if (focusChanged)
        ActionNotify("Focus", 0, hover ? 1 : 0);
}

// The button's rectangle is only a first filter: a point in the gap between sprite and label
// misses if neither part claims it.
bool CButtonItem::HitTest(int x, int y) {
    if (!CItem::HitTest(x, y))
        return false;
    return (sprite && sprite->HitTest(x, y)) || (label && label->HitTest(x, y));
}

void CButtonItem::Draw(CDirectDrawSurface* surface, bool locked) {
    if (!m_visible)
        return;
    if (sprite)
        sprite->Draw(surface, locked);
    if (label)
        label->Draw(surface, locked);
    // toolTipShown is set on hover even when there is no tooltip, so both are tested.
    if (!toolTipShown || !toolTip || !surface)
        return;
    // Limits the box to valid pixel coordinates, such as bottom 482 to 479 on a 480 high screen.
    // std::clamp requires both screen sizes to be at least 1.
    const int maxX = m_screenWidth - 1;
    const int maxY = m_screenHeight - 1;
    CImageRect box;
    box.Set(std::clamp(toolTipBox.left, 0, maxX), std::clamp(toolTipBox.top, 0, maxY),
            std::clamp(toolTipBox.right, 0, maxX), std::clamp(toolTipBox.bottom, 0, maxY));
    // The fill runs with the surface unlocked. The lock is taken again afterwards, so the text
    // drawing and the caller find the state that `locked` promises.
    if (locked) {
        surface->flags &= ImageUnlockKeep;
        surface->Unlock();
    }
    const CColor black(kToolTipBack);
    CImage::FillRect(*surface, box, &black);
    if (locked) {
        surface->flags |= ImageLockWrite;
        surface->Lock(0);
    }
    toolTip->Draw(surface, locked);
}
