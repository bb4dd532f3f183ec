// A vertical slider: a thumb sprite dragged up and down, its value between a minimum (top edge) and a
// maximum (bottom edge), reported to the page's script as "Scroll" while dragged. The thumb follows
// the pointer pixel for pixel whatever the slider's height. The cursor is hidden during a drag and
// comes back however the drag ends.
#pragma once

#include <cstdint>

#include "scene/base/Item.h"
#include "ui/items/SpriteItem.h"

class CDirectDrawWindow;

class CSliderItem : public CItem {
public:
    using CItem::Create;

    CSliderItem() = default;
    ~CSliderItem() override;

    // Ends a drag under way.
    void Destroy() override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    void Update(int timeMs) override;
    bool HitTest(int x, int y) override;
    // The thumb goes to (x, y) until the next Update places it by the value.
    void SetPosition(int x, int y) override;
    virtual bool Create(const char* name, const char* thumbFile, const CDirectDrawWindow* window, int x,
                        int y, int width, int height);

    float GetLevel() const { return value; }
    // The level clamped to [minimum, maximum], then "Scroll". False, changing nothing, for a level
    // that is not a number.
    bool SetLevel(float level);
    void SetRange(float low, float high) {
        minimum = low;
        maximum = high;
    }
    bool IsDragging() const { return dragging; }
    const CSpriteItem& GetThumb() const { return thumb; }

private:
    float value = 100.0f;
    float minimum = 0.0f;
    float maximum = 100.0f;
    bool dragging = false;
    std::int32_t dragStartY = -1;
    float dragStartValue = 0.0f;
    CSpriteItem thumb;

    // Shows the game's cursor again and leaves the drag.
    void EndDrag();
    void PlaceThumb();
};
