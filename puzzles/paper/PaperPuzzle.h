// The paper puzzle: nine pieces of paper are taken one at a time from a parchment stack and laid on
// a tray of nine slots; once the stack is empty they are sorted into a grid of three rows of four
// cells so that the rows, from the top, complete the three groups of pieces (two, three and four
// pieces). A magnifier shows the piece in hand full screen, and the document icon opens the menu's
// documentary base without leaving the page. The page ends two seconds after the grid is right; the
// only script variables it touches are the two of the documentary-base visit.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "media/sound/SoundManager.h"
#include "puzzles/docbase/DocumentBaseVisit.h"
#include "scene/base/Page.h"
#include "ui/items/ButtonItem.h"
#include "ui/items/ImageItem.h"
#include "ui/items/SpriteItem.h"
#include "ui/items/TxtItem.h"

class CPaperPuzzle : public CPage {
public:
    static constexpr const char* kPageName = "Paper";
    static constexpr const char* kFolder = "Data\\Puzzle\\Paper\\";

    enum State : int { kViewing = 1, kDealing = 2, kSorting = 3 };

    static constexpr int kPieceCount = 9;
    static constexpr int kGroupCount = 3;
    static constexpr int kSlotCount = 22;
    static constexpr int kSlotSize = 38;
    // A slot is hit this many pixels around its square.
    static constexpr int kSlotMargin = 10;
    // Slot 0 is the magnifier's place, 1 to 9 the tray, 10 to 21 the grid (three rows of four).
    static constexpr int kVisuSlot = 0;
    static constexpr int kFirstTraySlot = 1;
    static constexpr int kLastTraySlot = 9;
    static constexpr int kFirstGridSlot = 10;
    static constexpr int kLastGridSlot = 21;
    static constexpr int kGridRows = 3;
    static constexpr int kGridColumns = 4;
    static constexpr int kGridCells = kGridRows * kGridColumns;
    static constexpr int kFinishMs = 2000;
    // The tooltip's right edge is held left of this column.
    static constexpr int kTooltipRight = 635;

    // Each piece's group (0 first, 1 second, 2 third) and the size of each group.
    static constexpr int kPieceGroups[kPieceCount] = {0, 1, 1, 1, 2, 2, 0, 2, 2};
    static constexpr int kGroupSizes[kGroupCount] = {2, 3, 4};
    // The tooltip text of each piece while dealing and while sorting.
    static constexpr std::uint32_t kDealingTips[kPieceCount] = {929, 925, 927, 926, 922, 923, 928, 921, 924};
    static constexpr std::uint32_t kSortingTips[kPieceCount] = {929, 926, 927, 925, 922, 923, 928, 921, 924};

    struct Slot {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        std::int8_t piece = -1;
    };

    struct Box {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
    };

    // Fills the slot table; every slot empty.
    CPaperPuzzle();
    ~CPaperPuzzle() override;

    // Builds the page. False at the first picture, sprite, button, text or sound that cannot be made.
    bool Create();
    void Update(int timeMs) override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    bool PlayAnimSprite(const char* item, const char* sequence, int frame) override;
    int StopAnimSprite(const char* item) override;
    bool PauseAnimSprite(const char* item, bool pause) override;
    void Destroy();

    // Whether the grid is right: walking the rows from the top with the group counts carried from row
    // to row, each row end completes a group not yet credited (the first such in group order).
    bool IsSolved() const;
    // The same test on the twelve grid cells in slot order (-1 for an empty cell).
    static bool IsSolvedGrid(std::span<const std::int8_t, kGridCells> cells);
    // Whether (x, y) hits the slot (its square grown by the margin, edges included).
    static bool SlotHit(const Slot& slot, int x, int y);

    // For tests.
    int GetState() const { return state; }
    int GetSavedState() const { return savedState; }
    int GetTaken() const { return taken; }
    int GetHand() const { return hand; }
    const Slot& GetSlot(int index) const { return slots[static_cast<std::size_t>(index)]; }
    // Puts a piece (or -1) straight into a slot.
    void SetSlotPiece(int index, int piece) {
        slots[static_cast<std::size_t>(index)].piece = static_cast<std::int8_t>(piece);
    }
    bool IsTooltipShown() const { return tooltipShown != 0; }
    bool IsCursorShownFlag() const { return cursorShown != 0; }
    const Box& GetTooltipBox() const { return tooltipBox; }
    const CTxtItem& GetTips() const { return tips; }
    const CSpriteItem& GetStack() const { return stack; }
    const CButtonItem& GetVisuButton() const { return visuButton; }
    bool IsVisuHover() const { return visuHover; }
    const CButtonItem& GetReturnButton() const { return returnButton; }
    bool IsBaseOpen() const { return documentBase.IsOpen(); }
    bool IsFinishing() const { return finishing != 0; }
    int GetCountdown() const { return countdown; }

private:
    static const std::array<Slot, kSlotCount>& SlotTable();

    void PlayEffect(const char* name);
    void HideCursorForHand();
    void ScanSlots(int first, int last, bool click);
    void ShowTooltip(const Slot& slot);
    void CheckVisu(bool click);
    void DrawSlot(int piece, int x, int y, CDirectDrawSurface* surface, bool locked);
    void DrawTooltip(CDirectDrawSurface* surface, bool locked);

    CImageItem background;
    std::array<CImageItem, kPieceCount> visuals;
    CSpriteItem stack;
    CSpriteItem icon;
    CButtonItem visuButton;
    CTxtItem tips;
    int state = kDealing;
    int savedState = kDealing;
    std::uint8_t cursorShown = 1;
    std::uint8_t tooltipShown = 0;
    bool savedCursorVisible = true;
    bool cursorSaved = false;
    CButtonItem returnButton;
    // The documentary base, opened by a press on "Return" and shown instead of the page until the
    // base's scripts let it go.
    CDocumentBaseVisit documentBase;
    std::uint8_t taken = 0;
    std::int8_t hand = -1;
    int mouseX = 0;
    int mouseY = 0;
    Box tooltipBox;
    std::array<Slot, kSlotCount> slots;
    int lastTime = -1;
    int elapsed = 0;
    std::uint8_t finishing = 0;
    int countdown = kFinishMs;
    // The "Visu" button is never updated by itself: the page keeps its hover look.
    bool visuHover = false;
    std::unique_ptr<CSoundManager> sounds;
    bool soundsRegistered = false;
};
