// The king's bedroom: twelve tools lie in a tray along the bottom of the screen, and each, carried
// into the room and put down where it belongs, restores a part of it; the room's picture then moves
// on to the next, more restored one. The tools come in four groups of three, each group usable once
// the previous one is placed. Two seconds after the twelfth tool the page ends. A document icon in
// the top left corner opens the menu's document base without leaving the page. The page writes no
// script variable but the two of the document-base visit.
#pragma once

#include <cstdint>

#include "puzzles/docbase/DocumentBaseVisit.h"
#include "puzzles/dragdrop/DragDropPuzzle.h"
#include "ui/items/ButtonItem.h"
#include "ui/items/SpriteItem.h"

class CSpriteItem;

class CChambreDuRoiPuzzle : public CDragDropPuzzle {
public:
    static constexpr int kToolCount = 12;
    static constexpr int kGroupSize = 3;
    // The step once every tool is placed, and the step of the end.
    static constexpr int kPlacedStep = 12;
    static constexpr int kEndStep = 13;
    static constexpr int kEndMs = 2000;
    // A drop at this mouse y or below is on the tray.
    static constexpr int kTrayTop = 434;

    CChambreDuRoiPuzzle();
    ~CChambreDuRoiPuzzle() override;

    // Builds the page; `endPause` holds the logic back after the last tool (the game passes 2000).
    // False at the first picture, sprite, sound or button that cannot be made.
    bool Create(std::int32_t endPause);

    void Update(int timeMs) override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    int UpdateLogic() override;
    void OnTake(CItem* item) override;
    void OnDrop(CItem* item) override;
    void OnOver(CItem* item) override;
    // The room's next picture.
    void SetNextBackground();

    // The tray slot of the tool (its first drop quad) and its centre on the tray.
    static CDropQuad TraySlot(int tool);
    static int TrayCentreX(int tool);
    // The room quads of the tool, in the order they are appended to its zone.
    static std::size_t RoomQuadCount(int tool);
    static const CDropQuad* RoomQuads(int tool);

    // For tests.
    int GetStep() const { return step; }
    CSpriteItem* GetTool(int tool) const { return tool >= 0 && tool < kToolCount ? tools[tool] : nullptr; }
    CSpriteItem* GetRoomPart(int part) const {
        return part >= 0 && part < kToolCount ? roomParts[part] : nullptr;
    }
    const CDropZone* GetZone(int tool) const {
        return tool >= 0 && tool < kToolCount ? zones[tool] : nullptr;
    }
    int GetBackgroundNumber() const { return backgroundNumber; }
    bool IsMenuShown() const { return visit.IsOpen(); }
    bool IsEnding() const { return ending; }
    int GetEndCountdown() const { return endCountdown; }
    CButtonItem& GetDocumentButton() { return documentButton; }

private:
    // The tool's number; -1 for another item.
    int ToolIndex(const CItem* item) const;
    void AppendRoomQuads(int tool);
    void LabelTool(int tool);
    void PlayEffect(const char* name, const char* file);

    bool overTarget = false;
    std::int32_t takenX = 0;
    std::int32_t takenY = 0;
    std::int32_t endPause = 0;
    CSpriteItem* tools[kToolCount] = {};
    CDropZone* zones[kToolCount] = {};
    std::uint8_t step = 0;
    CSpriteItem* roomParts[kToolCount] = {};
    std::int32_t backgroundNumber = 0;
    CButtonItem documentButton;
    CDocumentBaseVisit visit;
    std::int32_t endLastTime = -1;
    std::int32_t endElapsed = 0;
    bool ending = false;
    std::int32_t endCountdown = kEndMs;
};
