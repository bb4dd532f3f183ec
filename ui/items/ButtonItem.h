// The clickable control of menus, the interface bar and some puzzles: an optional sprite (frame 0
// normal, 1 hover, 2 disabled) with an optional label, and a tooltip. Sends "Focus" when the mouse
// comes over it or leaves it and "Clic" when the left button goes down over it.
#pragma once

#include <cstdint>
#include <memory>

#include "scene/base/Item.h"
#include "ui/items/SpriteItem.h"
#include "ui/items/TxtItem.h"

class CDirectDrawWindow;

class CButtonItem : public CItem {
public:
    using CItem::Create;

    static constexpr std::uint32_t kNormalColour = 0xffffffff;
    static constexpr std::uint32_t kHoverColour = 0xffc4544b;
    static constexpr std::uint32_t kDisabledColour = 0xffc0c0c0;
    static constexpr const char* kToolTipName = "ToolTips";

    CButtonItem() = default;
    ~CButtonItem() override;

    void Destroy() override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    void Update(int timeMs) override;
    bool HitTest(int x, int y) override;
    // Moves the sprite and the label to (x, y) too, and the tooltip when it is shown.
    void SetPosition(int x, int y) override;

    // Sprite and label side by side, both centred on the button's height.
    virtual bool Create(const char* name, const char* spriteFile, const char* labelText, int labelFont,
                        std::int16_t gap, const CDirectDrawWindow* window, int x, int y,
                        std::int16_t labelOffsetY);
    // Sprite and label placed inside the box by their placement codes (0-6, 9, 10).
    virtual bool CreateInBox(const char* name, const char* spriteFile, int spritePlace, const char* labelText,
                             int labelFont, int labelPlace, const CDirectDrawWindow* window, int x, int y,
                             int width, int height, bool pixelHitTest);

    void SetColors(const std::uint32_t* normal, const std::uint32_t* hover, const std::uint32_t* disabled);
    // Null removes the tooltip.
    bool SetToolTip(const char* text);

    CSpriteItem* GetSprite() const { return sprite.get(); }
    CTxtItem* GetLabel() const { return label.get(); }
    CTxtItem* GetToolTip() const { return toolTip.get(); }
    bool IsHover() const { return hover; }
    bool IsToolTipShown() const { return toolTipShown; }
    const ItemRect& GetToolTipBox() const { return toolTipBox; }
    const std::uint32_t* GetColors() const { return colours; }

private:
    std::unique_ptr<CSpriteItem> sprite;
    std::unique_ptr<CTxtItem> label;
    std::uint32_t colours[3] = {kNormalColour, kHoverColour, kDisabledColour};
    bool hover = false;
    std::unique_ptr<CTxtItem> toolTip;
    bool toolTipShown = false;
    ItemRect toolTipBox;

    void PlaceToolTip();
};
