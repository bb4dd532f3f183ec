// A long text rising up the screen one pixel every 80 ms, like film credits.
#pragma once

#include <cstdint>

#include "scene/base/Item.h"
#include "ui/items/TxtItem.h"

class CDirectDrawWindow;

class CScrollTextItem : public CItem {
public:
    using CItem::Create;

    static constexpr int kStepMs = 80;
    static constexpr int kStartOffset = -20;
    static constexpr int kFirstUpdateOffset = -10;
    // The text's top edge is drawn this far below the item's top, less the offset.
    static constexpr int kTextDrop = 320;

    CScrollTextItem() = default;
    ~CScrollTextItem() override = default;

    void Draw(CDirectDrawSurface* surface, bool locked) override;
    void Update(int timeMs) override;
    // Both hide the game's cursor; showing it again is the owning page's business.
    virtual bool Create(const char* name, const char* text, int font, const CDirectDrawWindow* window, int x,
                        int y, int width, int height, const std::uint32_t* colour);
    virtual bool CreateById(const char* name, std::uint32_t stringId, int font,
                            const CDirectDrawWindow* window, int x, int y, int width, int height,
                            const std::uint32_t* colour);

    int GetScrollOffset() const { return scrollOffset; }
    int GetTextHeight() const { return textHeight; }
    int GetPendingMs() const { return pendingMs; }
    const CTxtItem& GetTxt() const { return txt; }

private:
    std::uint32_t colour = 0;
    CTxtItem txt;
    std::int32_t font = 0;
    std::int32_t scrollOffset = kStartOffset;
    std::int32_t textHeight = 0;
    std::int32_t lastTime = -1;
    std::int32_t pendingMs = 0;
};
