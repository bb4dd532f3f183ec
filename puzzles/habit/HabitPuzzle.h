// The dressing page: the hero over a background, with an imitation of the interface bar below. By the
// story's progress it dresses him in the garments he owns (gloves, hat, sword, apron), shows him in a
// fixed outfit, or lets the player choose one of two or eight costumes. "Exit" ends it and writes the
// choice to the script variables.
#pragma once

#include <array>
#include <cstdint>

#include "scene/base/Page.h"
#include "ui/items/ButtonItem.h"
#include "ui/items/ImageItem.h"
#include "ui/items/SpriteItem.h"

class CHabitPuzzle : public CPage {
public:
    static constexpr const char* kFolder = "Data\\Puzzle\\Habit\\";
    static constexpr const char* kBarFolder = "Data\\Interface\\Inventaire\\";
    // The dressed character: the prefix of his sprite files and the script variable set when he wears
    // gloves, hat and sword.
    static constexpr const char* kCharacter = "Gaspard";
    static constexpr const char* kCharacterFlag = "bGaspard";

    enum Mode { kGarmentMode, kFixedMode, kCostumeMode };
    enum Garment { kGloves, kHat, kSword, kApron, kGarmentCount };
    enum Button { kExit, kBourse, kLeftArrow, kRightArrow, kChronique, kBaseDoc, kButtonCount };
    static constexpr int kSlotCount = 8;
    static constexpr int kSlotSize = 52;
    static constexpr int kCostumeCount = 8;
    static constexpr int kIconCount = 11;
    static constexpr int kCharacterCount = 10;
    // Character sprites: costumes 0 to 7, then plain and the fixed outfit.
    static constexpr int kPlain = 8;
    static constexpr int kFixedOutfit = 9;
    // The apron is worn as costume 1 and shown with its icon.
    static constexpr int kApronCostume = 1;
    // The picture area, both edges outside.
    static constexpr int kPictureWidth = 640;
    static constexpr int kPictureHeight = 400;

    struct Slot {
        int left;
        int top;
    };

    CHabitPuzzle() = default;
    ~CHabitPuzzle() override;

    bool Create();
    void Update(int timeMs) override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    void DrawCostumes(CDirectDrawSurface* surface, bool locked);
    void Destroy();

    Mode GetMode() const { return mode; }
    int GetLastSlot() const { return lastSlot; }
    int GetSelected() const { return selected; }
    int GetChosenCostume() const { return chosenCostume; }
    bool IsOwned(Garment g) const { return garments[g].owned != 0; }
    bool IsWorn(Garment g) const { return garments[g].worn != 0; }
    bool IsEightCostumes() const { return eightCostumes != 0; }
    bool IsDone() const { return done != 0; }
    const Slot& GetSlot(int k) const { return slots[static_cast<std::size_t>(k)]; }
    CButtonItem& GetButton(Button b) { return buttons[b]; }

private:
    struct GarmentState {
        std::uint8_t owned = 0;
        std::uint8_t worn = 0;
    };

    void Press(int x, int y);
    void PressGarments(int x, int y);
    void PressCostumes(int x, int y);
    bool InSlot(int k, int x, int y) const;
    void WriteChoice();

    CImageItem background;
    std::array<CButtonItem, kButtonCount> buttons;
    std::array<CSpriteItem, kIconCount> icons;
    std::array<CSpriteItem, kCharacterCount> characters;
    std::array<CSpriteItem, 3> overlays;
    std::array<Slot, kSlotCount> slots{};
    int lastSlot = -1;
    int selected = -1;
    int mouseX = 0;
    int mouseY = 0;
    std::uint8_t done = 0;
    std::uint8_t c2q01 = 0;
    std::uint8_t c3q01 = 0;
    std::array<GarmentState, kGarmentCount> garments{};
    std::uint8_t eightCostumes = 0;
    int chosenCostume = 0;
    Mode mode = kGarmentMode;
};
