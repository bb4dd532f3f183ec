// The basic picture of the user interface: one sprite file's frames drawn at the item's position,
// optionally stepped through at a fixed delay. Clones show the data of another item.
#pragma once

#include <cstdint>
#include <memory>

#include "game/core/GameUi.h"
#include "ui/items/SpriteData.h"

class CSpriteItem : public IGameCursor {
public:
    using CItem::Create;

    CSpriteItem() = default;
    ~CSpriteItem() override;

    // Frees the data unless it belongs to another item.
    void Destroy() override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    void Update(int timeMs) override;
    bool HitTest(int x, int y) override;
    // Loads the file; the item takes frame 0's size. A delay above 0 animates a sprite of more than
    // one frame. `keepOffsets` leaves the frame offsets of the file in force.
    virtual bool Create(const char* name, const char* file, int delay, const CDirectDrawWindow* window, int x,
                        int y, bool keepOffsets);

    // A new item at (x, y) showing this item's data, which this item keeps owning; null when it
    // cannot be made.
    std::unique_ptr<CSpriteItem> Clone(const char* name, int x, int y) const;
    void SetPixelHitTest(bool on) { pixelHitTest = on; }
    void ResetFrameOffsets(bool keepOffsets);

    // The game's cursor.
    bool CreateSprite(const char* name, const char* file, int delay, const CDirectDrawWindow* window, int x,
                      int y, bool keepOffsets) override {
        return Create(name, file, delay, window, x, y, keepOffsets);
    }
    int GetFrameCount() const override { return frameCount; }
    void SetFrame(int value) override { frame = value; }

    CSpriteData* GetData() const { return data; }
    bool IsShared() const { return shared; }
    bool IsAnimating() const { return animating; }
    int GetFrameDelay() const { return frameDelay; }
    int GetTimeToNext() const { return timeToNext; }
    bool GetPixelHitTest() const { return pixelHitTest; }

    // Callers set the frame directly; frames outside 0 .. frameCount - 1 are neither drawn nor hit.
    std::int32_t frame = 0;
    std::int32_t timeToNext = 0;
    bool animating = true;

private:
    // Owned unless `shared`.
    CSpriteData* data = nullptr;
    bool shared = false;
    std::int32_t frameDelay = 0;
    std::int32_t frameCount = 0;
    bool pixelHitTest = false;

    // Whether `frame` names a frame of the data's buffer.
    bool FrameDrawable() const;
};
