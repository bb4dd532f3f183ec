/*
 * Lets the player choose what the character wears and stores the choice in script variables.
 * Create reads the story flags and picks one of three modes: separate garments, a fixed outfit or
 * whole costumes. A fresh left click goes from Update to Press, which either picks up an icon from
 * the bottom row, puts the carried one on the character or marks the page as done. Draw shows the
 * result and, once done is set, calls WriteChoice and finishes the page.
 */
#include "puzzles/habit/HabitPuzzle.h"

#include <string>

#include "engine/input/InputState.h"
#include "game/core/Game.h"
#include "game/core/InputState.h"
#include "game/script/ScriptManager.h"

namespace {

struct ButtonLayout {
    const char* name;
    const char* sprite;
    int x;
    int y;
};

// In member order.
constexpr ButtonLayout kButtons[CHabitPuzzle::kButtonCount] = {
    {"Exit", "iexit.spr", 3, 432},        {"Bourse", "iBourse.spr", 42, 432},
    {"LeftArrow", "LArrow.spr", 85, 440}, {"RightArrow", "RArrow.spr", 528, 440},
    {"Chronique", "iBook.spr", 590, 430}, {"BaseDoc", "iDoc.spr", 551, 430},
};

constexpr const char* kIconFiles[CHabitPuzzle::kIconCount] = {
    "iH.spr",  "iMO.spr", "iDC.spr",   "iGC.spr",  "iBS.spr",    "iDB.spr",
    "iPG.spr", "iRO.spr", "igant.spr", "ihat.spr", "isword.spr",
};

// In costume mode one index picks both the character and its icon, so the costumes must stand in
// the same order here as in kIconFiles: MO is entry 1 in both.
constexpr const char* kCharacterSuffixes[CHabitPuzzle::kCharacterCount] = {
    "H3", "MO", "DC", "GC", "BS", "DB", "PG", "RO", "", "H2",
};

constexpr const char* kOverlayFiles[3] = {"gant.spr", "hat.spr", "sword.spr"};

// The icon of each garment, in the order gloves, hat, sword, apron.
constexpr int kGarmentIcons[CHabitPuzzle::kGarmentCount] = {8, 9, 10, CHabitPuzzle::kApronCostume};

constexpr const char* kGarmentVariables[CHabitPuzzle::kGarmentCount] = {"ItemGants", "ItemChapeau",
                                                                        "ItemEpee", "ItemTablier"};

constexpr int kFirstSlotLeft = 116;
constexpr int kSlotTop = 433;
constexpr int kStillSprite = 0;

// A script variable that holds exactly 1.0.
bool IsSet(const char* name) {
    // Any other value counts as not set, even the 2.0 that WriteChoice can store in QC3Q02UW16.
    float value = 0.0f;
    return GetScriptGlobalNumber(name, value) && value == 1.0f;
}

// The position is set on every call because one icon serves both in its slot and under the mouse.
void DrawAt(CSpriteItem& sprite, int x, int y, CDirectDrawSurface* surface, bool locked) {
    sprite.frame = 0;
    sprite.SetPosition(x, y);
    sprite.Draw(surface, locked);
}

} // namespace

CHabitPuzzle::~CHabitPuzzle() {
    Destroy();
}

bool CHabitPuzzle::Create() {
    CGame* game = GetGame();
    if (game->cursorCount > 0)
        game->currentCursor = 0;
    CDirectDrawWindow* window = game->GetWindow();
    if (!background.CreateAt("Background", (std::string(kFolder) + "HB_Back.jpg").c_str(), window, 0, 0))
        return false;
    for (int i = 0; i < kButtonCount; ++i) {
        const ButtonLayout& b = kButtons[i];
        if (!buttons[i].Create(b.name, (std::string(kBarFolder) + b.sprite).c_str(), nullptr, 0, 0, window,
                               b.x, b.y, 0))
            return false;
    }
    for (int i = 0; i < kIconCount; ++i)
        if (!icons[i].Create("Chronique", (std::string(kFolder) + kIconFiles[i]).c_str(), kStillSprite,
                             window, 0, 0, true))
            return false;
    for (int i = 0; i < kCharacterCount; ++i) {
        const std::string file = std::string(kFolder) + kCharacter + kCharacterSuffixes[i] + ".spr";
        if (!characters[i].Create("Chronique", file.c_str(), kStillSprite, window, 0, 0, true))
            return false;
    }
    for (int i = 0; i < 3; ++i)
        if (!overlays[i].Create("Chronique", (std::string(kFolder) + kOverlayFiles[i]).c_str(), kStillSprite,
                                window, 0, 0, true))
            return false;

    for (int k = 0; k < kSlotCount; ++k)
        slots[k] = Slot{kFirstSlotLeft + kSlotSize * k, kSlotTop};
    selected = -1;
    done = 0;
    lastSlot = -1;
    for (GarmentState& g : garments)
        g = GarmentState{};
    eightCostumes = 0;
    chosenCostume = 0;

    c2q01 = IsSet("C2Q01") ? 1 : 0;
    c3q01 = IsSet("C3Q01") ? 1 : 0;
    for (int g = 0; g < kGarmentCount; ++g) {
        garments[g].owned = IsSet(kGarmentVariables[g]) ? 1 : 0;
        if (garments[g].owned)
            ++lastSlot;
    }
    // With neither flag set, garments are chosen one by one. With C2Q01 alone the outfit is fixed,
    // so clicks other than Exit do nothing and WriteChoice stores nothing. The remaining cases
    // choose among costumes.
    if (!c2q01 && !c3q01) {
        mode = kGarmentMode;
    } else if (c2q01 && !c3q01) {
        mode = kFixedMode;
        garments[kGloves].worn = garments[kHat].worn = garments[kSword].worn = 1;
        garments[kApron].worn = 0;
    } else {
        mode = kCostumeMode;
        if (c2q01) {
            eightCostumes = IsSet("QC3Q02UW16") ? 1 : 0;
            // Matches the number of icons DrawCostumes paints, so that a slot without an icon does
            // not react.
            lastSlot = eightCostumes ? kCostumeCount - 1 : 1;
        }
    }
    return true;
}

void CHabitPuzzle::Destroy() {
    background.Destroy();
}

// The borders are excluded: slot 0 starts at 116, so x = 116 misses and 117 hits. A point on the
// line between two slots belongs to neither, and one click can hit one slot at most.
bool CHabitPuzzle::InSlot(int k, int x, int y) const {
    const Slot& s = slots[static_cast<std::size_t>(k)];
    return s.left < x && x < s.left + kSlotSize && s.top < y && y < s.top + kSlotSize;
}

void CHabitPuzzle::Update(int timeMs) {
    bool down = false;
    bool wasDown = false;
    GetInputButton(CInputState::kButtonMouseLeft, down, wasDown);
    CGame* game = GetGame();
    game->input.mouse.x = MouseX;
    game->input.mouse.y = MouseY;
    mouseX = MouseX;
    mouseY = MouseY;
    // Acts only on the change from up to down, so holding the button does not pick an icon up and
    // drop it again on each update.
    if (down && !wasDown)
        Press(mouseX, mouseY);
    for (Button b : {kExit, kLeftArrow, kRightArrow, kBaseDoc})
        buttons[b].Update(timeMs);
}

void CHabitPuzzle::Press(int x, int y) {
    if (mode == kGarmentMode)
        PressGarments(x, y);
    else if (mode == kCostumeMode)
        PressCostumes(x, y);
    if (buttons[kExit].HitTest(x, y))
        done = 1;
}

// It takes two clicks to wear something: one on a slot to carry the garment, one on the picture to
// put it on. Clicking any owned garment's slot while carrying drops what is carried instead of
// swapping it.
void CHabitPuzzle::PressGarments(int x, int y) {
    // Garments keep their own slots: only the slot of an owned garment reacts, so that every owned
    // garment can be taken and none that is not owned can be worn.
    for (int k = 0; k < kGarmentCount; ++k) {
        if (!garments[k].owned || !InSlot(k, x, y))
            continue;
        selected = selected == -1 ? k : -1;
    }
    // A worn garment has no icon left in its slot, so it cannot be picked up a second time.
    if (selected != -1 && garments[selected].worn)
        selected = -1;
    if (0 < x && x < kPictureWidth && 0 < y && y < kPictureHeight && selected != -1) {
        // The apron excludes the other three, while gloves, hat and sword can be worn together.
        // Changing between the two groups is the only way to take something off.
        if (selected == kApron) {
            garments[kApron].worn = 1;
            garments[kGloves].worn = garments[kHat].worn = garments[kSword].worn = 0;
        } else {
            garments[selected].worn = 1;
            garments[kApron].worn = 0;
        }
        selected = -1;
    }
}

// The costume being worn cannot be picked up. Starting from costume 0, a click on slot 1 and then
// on the picture makes 1 the chosen one, and the icon of 0 returns to its slot.
void CHabitPuzzle::PressCostumes(int x, int y) {
    for (int k = 0; k <= lastSlot && k < kSlotCount; ++k) {
        if (!InSlot(k, x, y))
            continue;
        selected = selected == -1 && k != chosenCostume ? k : -1;
    }
    if (0 < x && x < kPictureWidth && 0 < y && y < kPictureHeight && selected != -1) {
        chosenCostume = selected;
        garments[kApron].worn = chosenCostume == kApronCostume ? 1 : 0;
        selected = -1;
    }
}

void CHabitPuzzle::Draw(CDirectDrawSurface* surface, bool locked) {
    background.Draw(surface, locked);
    for (CButtonItem& b : buttons)
        b.Draw(surface, locked);
    if (mode == kGarmentMode) {
        for (int g = 0; g < kGarmentCount; ++g)
            if (garments[g].owned && !garments[g].worn && selected != g)
                DrawAt(icons[kGarmentIcons[g]], slots[g].left, slots[g].top, surface, locked);
        DrawAt(characters[garments[kApron].worn ? kApronCostume : kPlain], 0, 0, surface, locked);
        if (selected != -1)
            DrawAt(icons[kGarmentIcons[selected]], mouseX, mouseY, surface, locked);
        // The apron is left out because it is shown as a whole character of its own. The garment
        // index also picks the overlay, so kOverlayFiles must keep the order gloves, hat, sword.
        for (int g = kGloves; g <= kSword; ++g)
            if (garments[g].owned && garments[g].worn)
                DrawAt(overlays[g], 0, 0, surface, locked);
    } else if (mode == kFixedMode) {
        DrawAt(characters[kFixedOutfit], 0, 0, surface, locked);
    } else {
        DrawCostumes(surface, locked);
    }
    // Left until the end of Draw, so the last frame is painted in full before the page finishes.
    if (done) {
        WriteChoice();
        SetFinished();
    }
}

void CHabitPuzzle::DrawCostumes(CDirectDrawSurface* surface, bool locked) {
    const int count = eightCostumes ? kCostumeCount : 2;
    for (int k = 0; k < count; ++k)
        if (k != chosenCostume && k != selected)
            DrawAt(icons[k], slots[k].left, slots[k].top, surface, locked);
    if (chosenCostume >= 0 && chosenCostume < kCostumeCount)
        DrawAt(characters[chosenCostume], 0, 0, surface, locked);
    if (selected >= 0 && selected < kCostumeCount)
        DrawAt(icons[selected], mouseX, mouseY, surface, locked);
}

// In garment mode both flags are written on every path, so an earlier choice cannot linger.
// Gloves, hat and sword count only together: with two of the three worn, both flags become 0.
void CHabitPuzzle::WriteChoice() {
    if (mode == kGarmentMode) {
        if (garments[kGloves].worn && garments[kHat].worn && garments[kSword].worn) {
            SetScriptGlobalNumber(kCharacterFlag, 1.0f);
            SetScriptGlobalNumber("bMarmiton", 0.0f);
        } else if (garments[kApron].worn) {
            SetScriptGlobalNumber("bMarmiton", 1.0f);
            SetScriptGlobalNumber(kCharacterFlag, 0.0f);
        } else {
            SetScriptGlobalNumber(kCharacterFlag, 0.0f);
            SetScriptGlobalNumber("bMarmiton", 0.0f);
        }
    } else if (mode == kCostumeMode && c2q01 && c3q01) {
        if (chosenCostume == 2)
            SetScriptGlobalNumber("QC3Q02UW16", 2.0f);
        else if (eightCostumes)
            SetScriptGlobalNumber("QC3Q02UW16", 1.0f);
        if (garments[kApron].worn)
            SetScriptGlobalNumber("bMarmiton", 1.0f);
    }
}
