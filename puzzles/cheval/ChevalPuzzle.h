// The horse harness: a tray of eight tools in the top right corner of a picture of the horse. The
// player carries the tools onto the horse in a fixed order (brush, comb, saddle pad, saddle, hunting
// collar, collar buckle, saddle buckle, bridle and bit); each right drop hides the icon, paints the
// piece over the horse, plays a sound and opens the next tool's place. Once all eight are done, a
// click on the horse's head ends the puzzle two seconds later. It writes no script variable.
#pragma once

#include <cstdint>

#include "puzzles/dragdrop/DragDropPuzzle.h"

class CSpriteItem;

class CChevalPuzzle : public CDragDropPuzzle {
public:
    static constexpr int kToolCount = 8;
    static constexpr int kEndMs = 2000;

    // Indices of `toolZones`: the order in which the tools are placed.
    enum Tool { kBrush, kComb, kSaddlePad, kSaddle, kHuntingCollar, kCollarBuckle, kSaddleBuckle, kBridle };
    // Indices of `overlays`.
    enum Overlay {
        kCollarBuckleOverlay,
        kSaddleBuckleOverlay,
        kBridleOverlay,
        kOpenCollarOverlay,
        kClosedCollarOverlay,
        kClosedSaddleOverlay,
        kHangingSaddleOverlay,
        kSaddlePadOverlay
    };

    CChevalPuzzle();
    ~CChevalPuzzle() override;

    // Builds the page; `waitMs` is the pause before a buckled collar or saddle shows closed. False
    // when a picture, a sprite, the sound manager or the music cannot be made.
    bool Create(int waitMs);

    int UpdateLogic() override;
    void OnTake(CItem* tool) override;
    void OnDrop(CItem* tool) override;
    void OnOver(CItem* tool) override;

    // For tests.
    int GetStep() const { return step; }
    int GetClosePhase() const { return closePhase; }
    bool IsEnding() const { return ending; }
    int GetEndMs() const { return endMs; }
    // The icons in the order of the tray table (collar buckle, saddle buckle, bridle, brush, hunting
    // collar, comb, saddle, saddle pad).
    CSpriteItem* GetIcon(int index) const {
        return index >= 0 && index < kToolCount ? toolIcons[index] : nullptr;
    }
    // The icon of a tool in placing order.
    CSpriteItem* GetToolIcon(Tool tool) const;
    CSpriteItem* GetOverlay(int index) const {
        return index >= 0 && index < kToolCount ? overlays[index] : nullptr;
    }
    CDropZone* GetZone(Tool tool) const { return toolZones[tool]; }

private:
    void PlayEffect(const char* name, const char* file);
    void SetToolLabel(int icon);
    int IconIndex(const CItem* tool) const;

    std::int32_t closePhase = 0;
    std::int32_t stepWaitMs = 0;
    bool overZone = false;
    std::int32_t takeX = 0;
    std::int32_t takeY = 0;
    CSpriteItem* toolIcons[kToolCount] = {};
    CDropZone* toolZones[kToolCount] = {};
    std::int32_t step = 0;
    CSpriteItem* overlays[kToolCount] = {};
    std::int32_t endMs = kEndMs;
    bool ending = false;
};
