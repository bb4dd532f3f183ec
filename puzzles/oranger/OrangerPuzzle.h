// The orangery: thirty pots around a garden, three of them planted and fixed, and a stock of nine
// shrubs of each of three kinds. The player carries plants from the stock or a planted pot into an
// empty pot, or back into the stock of their kind; once every pot is planted with the kinds 1, 2, 3,
// 1, 2, 3 ... in pot order, the puzzle ends two seconds later. It writes no script variable.
#pragma once

#include <cstdint>

#include "puzzles/dragdrop/DragDropPuzzle.h"

class CSpriteItem;

class COrangerPuzzle : public CDragDropPuzzle {
public:
    static constexpr int kPotCount = 30;
    static constexpr int kKindCount = 3;
    static constexpr int kStockSize = 9;
    static constexpr int kEndMs = 2000;

    COrangerPuzzle();
    ~COrangerPuzzle() override;

    // Builds the page. False when the page, a sprite, a stock area, the sound manager or the music
    // cannot be made.
    bool Create();

    int UpdateLogic() override;

    // The pot's label names the kind it holds; a frame of 8 or more leaves it as it was.
    void SetPotLabel(int pot);
    // Changes the stock's count and its label.
    void SetStockCount(int stock, int change);

    // Whether the pot can never be taken from.
    static bool IsFixedPot(int pot) { return pot == 3 || pot == 13 || pot == 23; }
    // The centre of the pot on the screen.
    static void PotCentre(int pot, int& x, int& y);

    // For tests.
    bool IsCarrying() const { return carrying != 0; }
    std::uint32_t GetStock(int kind) const { return kind >= 0 && kind < kKindCount ? stock[kind] : 0; }
    CSpriteItem* GetPot(int pot) const { return pot >= 0 && pot < kPotCount ? pots[pot] : nullptr; }
    CItem* GetStockArea(int kind) const {
        return kind >= 0 && kind < kKindCount ? stockAreas[kind] : nullptr;
    }
    CSpriteItem* GetHand() const { return hand; }
    bool IsEnding() const { return ending; }
    int GetEndMs() const { return endMs; }

private:
    void PlayEffect(const char* name, const char* file);
    void CentreHand(int mouseX, int mouseY);
    bool Solved() const;

    std::int32_t carrying = 0;
    std::uint32_t stock[kKindCount] = {};
    CSpriteItem* pots[kPotCount] = {};
    CItem* stockAreas[kKindCount] = {};
    CSpriteItem* hand = nullptr;
    std::int32_t endMs = kEndMs;
    bool ending = false;
};
