/*
 * Runs the bar at the bottom of the screen with its buttons and item cells, and the dialogue lines
 * that take its place on screen. Update reads the mouse and keys, then serves the first mode that
 * applies: a preview picture, a question, or the bar with its slide, cursor and cells; Draw picks
 * its layer in a similar order. An item's name links the inventory, its cell and the hand, and the
 * held item is mirrored in game fields and a script global. Create must come first, and Destroy
 * gives back the script and the click sound's manager.
 */
#include "ui/interface/Interface.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "engine/display/DirectDrawSurface.h"
#include "engine/image/Image.h"
#include "game/core/Game.h"
#include "game/script/ScriptManager.h"
#include "host/FloatToInt.h"
#include "media/sound/Sound.h"
#include "media/sound/SoundManager.h"
#include "scene/base/SceneServices.h"
#include "scene/items/SpwItem.h"
#include "scene/items/WarpItem.h"
#include "scene/items/ZoneItem.h"

namespace {

constexpr int kLeftButton = CInputState::kButtonMouseLeft;
constexpr int kRightButton = CInputState::kButtonMouseRight;
constexpr int kSpaceKey = CInputState::kButtonSpace;
constexpr int kBarFont = 0;
constexpr int kCellSizeLarge = 48;
constexpr int kCellSizeSmall = 38;
constexpr int kToolTipMargin = 5;
constexpr int kDialogueMargin = 5;
constexpr int kAnswerBottomGap = 16;
constexpr int kAnswerLineGap = 2;

// The buttons in the order of the fields, their sprites and their places in 640x480 units.
struct ButtonLayout {
    const char* name;
    const char* sprite;
    int x;
    int y;
};
// The place in this table is the index into the buttons, so its order must follow the values of
// CInterface::Button.
constexpr ButtonLayout kButtonLayout[CInterface::kButtonCount] = {
    {"Exit", "Data\\Interface\\Inventaire\\iexit.spr", 3, 432},
    {"Bourse", "Data\\Interface\\Inventaire\\iBourse.spr", 42, 432},
    {"LeftArrow", "Data\\Interface\\Inventaire\\LArrow.spr", 85, 440},
    {"RightArrow", "Data\\Interface\\Inventaire\\RArrow.spr", 528, 440},
    {"Chronique", "Data\\Interface\\Inventaire\\iBook.spr", 590, 430},
    {"BaseDoc", "Data\\Interface\\Inventaire\\iDoc.spr", 551, 430},
    {"Visu", "Data\\Interface\\Inventaire\\iVisu.spr", 20, 382},
    {"Perso", "Data\\Interface\\Inventaire\\iPerso.spr", 571, 382},
};
// Drawing order: the purse last, so that its tooltip lies on top.
constexpr CInterface::Button kDrawOrder[CInterface::kButtonCount] = {
    CInterface::kExit,      CInterface::kLeftArrow, CInterface::kRightArrow, CInterface::kBaseDoc,
    CInterface::kChronique, CInterface::kVisu,      CInterface::kPerso,      CInterface::kBourse,
};
// Update order after "Exit"; "Perso" follows only while the scripts allow it.
constexpr CInterface::Button kUpdateOrder[] = {
    CInterface::kBourse,  CInterface::kLeftArrow, CInterface::kRightArrow,
    CInterface::kBaseDoc, CInterface::kChronique, CInterface::kVisu,
};

// Cell i starts at 116 + 52 * i, so cell 3 starts at 272; Create scales the result for the high
// resolution layout.
constexpr int kSlotX = 116;
constexpr int kSlotStep = 52;
constexpr int kSlotY = 433;

// The dead zone of the panorama in 640x480 units, and as the 800x600 layout scales it.
constexpr std::int32_t kDeadZone[4] = {150, 100, 490, 380};
// Integer division drops the halves: 150 * 800 / 640 is 187 and 490 * 800 / 640 is 612; the rows
// come out as 125 and 475.
constexpr std::int32_t kDeadZoneLarge[4] = {150 * 800 / 640, 100 * 600 / 480, 490 * 800 / 640,
                                            380 * 600 / 480};

const char* const kFocusSource = "Interface";
const char* const kFocusEvent = "Focus";
const char* const kPreviewEvent = "Preview";
const char* const kDialogSource = "Dialog";
const char* const kAnswerEvent = "Answer";
const char* const kUseHabitGlobal = "bUseHabit";
const char* const kSubtitleState = "SubtitleState";
const char* const kPurseGlobal = "Bourse";

// A script global's number, or `missing` when the global is nil (or holds no number or text).
float ScriptNumberOr(const char* name, float missing) {
    std::string text;
    // Reading the text first tells a missing global from one that holds 0, which the number alone
    // could not.
    if (!GetScriptGlobalString(name, text) || text.empty())
        return missing;
    float value = 0.0f;
    GetScriptGlobalNumber(name, value);
    return value;
}

bool NewPress(int button) {
    bool now = false;
    bool before = false;
    return SceneGame().GetInputButton(button, now, before) && now && !before;
}

// Both classes are switched together, to keep a click meant for the bar or for an answer from also
// acting on the scene behind it.
void SetSceneMouseResponse(bool on) {
    CZoneItem::SetActive(on);
    CSpwItem::SetActive(on);
}

} // namespace

CInterface::CInterface() : slots(kSlotCount) {
    // The end iterator stands for an empty hand, and the comparisons with it need a proper
    // iterator from the start.
    heldEntry = inventory.end();
}

CInterface::~CInterface() {
    Destroy();
}

bool CInterface::Create(int height, const char* scriptFile) {
    CGame* game = GetGame();
    CDirectDrawWindow* window = game->GetWindow();

    sounds.reset(new (std::nothrow) CSoundManager);
    if (!sounds)
        return false;
    sounds->Create();
    // The game is told of this manager here, which is why Destroy unregisters it before deleting
    // it.
    SceneGame().RegisterSoundManager(sounds.get());
    m_soundManager = sounds.get();
    if (!sounds->AddSound(kClicSound, kClicFile, kSoundCategoryEffects, false, true))
        return false;

    highResolution = game->dvdEdition;
    purseCursor = kPurseCursor;
    barHeight = height;
    int width = screenWidth;
    int screenH = screenHeight;
    if (SceneGame().GetScreenSize(width, screenH)) {
        screenWidth = width;
        screenHeight = screenH;
    }

    Init("Interface", scriptFile, 0.0f);

    const std::uint32_t key = kTransparentColour;
    if (!background.Create("BkInterface", kBackgroundFile, window, 0, 0, &key))
        return false;
    backgroundX = 0;
    backgroundY = screenHeight - background.GetHeight();
    background.SetPosition(backgroundX, backgroundY);

    // The subtitle, then the answer lines from the bottom one up.
    const std::uint32_t white = kWhite;
    if (!subtitle.Create("SubTitle", "", kBarFont, &white, window, kDialogueMargin, 0, 2, 1, screenWidth - 11,
                         screenHeight - 1))
        return false;
    subtitle.Measure(false);
    if (subtitlePosition == 0)
        subtitle.SetPosition(kDialogueMargin, kDialogueMargin);
    else
        subtitle.SetPosition(kDialogueMargin, screenHeight - subtitle.GetHeight() - 6);
    for (int i = kAnswerLineCount - 1; i >= 0; --i) {
        const std::string name = "Answer " + std::to_string(i);
        if (!lines[static_cast<std::size_t>(i)].text.Create(name.c_str(), "", kBarFont, &white, window,
                                                            kDialogueMargin, 0, 0, 1, screenWidth - 11, -1))
            return false;
    }

    for (int i = 0; i < kButtonCount; ++i) {
        const ButtonLayout& layout = kButtonLayout[i];
        if (!buttons[static_cast<std::size_t>(i)].item.Create(layout.name, layout.sprite, nullptr, 0, 0,
                                                              window, ScaleX(layout.x), ScaleY(layout.y), 0))
            return false;
    }

    for (int i = 0; i < kSlotCount; ++i) {
        CInventorySlot& slot = slots[static_cast<std::size_t>(i)];
        slot.x = kSlotX + kSlotStep * i;
        slot.y = kSlotY;
        if (highResolution) {
            slot.x = ScaleX(slot.x);
            slot.y = ScaleY(slot.y);
        }
        slot.itemName.clear();
    }

    if (!toolTip.Create("ToolTips", "", kBarFont, &white, window, 0, 0, 4, 0, 1, 1))
        return false;

    m_scriptManager = SceneScripts().GetScriptManager();
    const bool hasScript = scriptFile && *scriptFile;
    // The id is taken before the script is loaded because the buttons carry it. The script itself
    // is added near the end, when buttons, cells and rectangles are in place.
    if (hasScript)
        m_scriptId = SceneScripts().GetNextId();
    for (BarButton& button : buttons) {
        button.item.SetScriptId(m_scriptId);
        button.item.SetNotify(true, this);
        button.homeX = button.item.GetX();
        button.homeY = button.item.GetY();
    }

    SetCameraRectangles(CameraCaller::kCreate, true);
    // Both edges count as inside: on a 640x480 screen a bar of height 60 gives 0, 419, 639, 479.
    barRect[0] = 0;
    barRect[1] = screenHeight - barHeight - 1;
    barRect[2] = screenWidth - 1;
    barRect[3] = screenHeight - 1;

    if (hasScript) {
        if (!SceneScripts().AddScript(this, m_scriptId, scriptFile)) {
            m_scriptId = -1;
            return false;
        }
    } else {
        m_scriptId = -1;
    }

    // A missing global counts as 1, so subtitles show until a script turns them off; Update reads
    // it again.
    subtitlesOn = ScriptNumberOr(kSubtitleState, 1.0f) == 1.0f;
    return true;
}

void CInterface::Destroy() {
    for (auto& [name, entry] : inventory) {
        if (entry)
            entry->sprite.reset();
    }
    inventory.clear();
    heldEntry = inventory.end();
    holding = false;
    for (CInventorySlot& slot : slots)
        slot.itemName.clear();
    if (m_scriptId != -1) {
        SceneScripts().RemoveScript(m_scriptId);
        m_scriptId = -1;
    }
    preview.Destroy();
    previewShown = false;
    background.Destroy();
    subtitle.Destroy();
    toolTip.Destroy();
    // Both point at things owned elsewhere, so they are dropped, not deleted.
    dialogueSounds = nullptr;
    ambianceHolder = nullptr;
    if (sounds) {
        sounds->RemoveSound(kClicSound);
        sounds->Reset();
        SceneGame().UnregisterSoundManager(sounds.get());
        sounds.reset();
    }
    m_soundManager = nullptr;
}

// ---- Opening and closing ---------------------------------------------------------------------------

void CInterface::SetCameraRectangles(CameraCaller caller, bool barOpen) {
    // With the bar open the camera's screen ends above the bar and the dead zone is stretched to
    // the last row. At 640x480 with a bar of 60, a state change gives 0, 0, 640, 420 and a dead
    // zone of 150, 100, 490, 479.
    const int w = screenWidth;
    const int h = screenHeight;
    std::int32_t turning[4] = {0, 0, 0, 0};
    std::int32_t dead[4];
    const std::int32_t* zone = highResolution ? kDeadZoneLarge : kDeadZone;
    std::copy(zone, zone + 4, dead);
    if (barOpen) {
        if (highResolution) {
            turning[2] = w;
            turning[3] = h - barHeight;
        } else if (caller == CameraCaller::kCreate) {
            turning[2] = 639;
            turning[3] = 479 - barHeight;
        } else {
            turning[2] = 640;
            turning[3] = 480 - barHeight;
        }
        dead[3] = h - 1;
    } else {
        turning[2] = highResolution ? w : 640;
        turning[3] = highResolution ? h : 480;
    }
    CWarpItem::SetCameraScreen(turning);
    CWarpItem::SetCameraDeadScreen(dead);
}

// Positions are worked out from the home place, not from the last one, so repeated slides cannot
// make the buttons drift.
void CInterface::PlaceButtons() {
    for (BarButton& button : buttons)
        button.item.SetPosition(button.homeX, button.homeY + slideOffset);
}

// Starts a slide; Update does the moving. A request during a slide, a lock or a played line is
// dropped, not kept for later. Setting lastTime to -1 makes the slide clock begin at 0 with the
// next update that reaches it.
void CInterface::SetState(bool value) {
    if (locked || dialoguePlaying || sliding || open == value)
        return;
    sliding = true;
    lastTime = -1;
    open = value;
    SetCameraRectangles(CameraCaller::kStateChange, open);
}

void CInterface::ToggleState() {
    SetState(!open);
    toolTipShown = false;
}

bool CInterface::Lock(bool value, bool lock) {
    locked = lock;
    open = value;
    sliding = false;
    // Jumps to the end place without a slide: offset 0 is fully open, barHeight fully closed.
    // slideOpens holds the direction of the next slide and so must be the opposite of open.
    slideOffset = open ? 0 : barHeight;
    slideOpens = !open;
    background.SetPosition(backgroundX, backgroundY + slideOffset);
    PlaceButtons();
    SetCameraRectangles(CameraCaller::kStateChange, open);
    return true;
}

bool CInterface::SetParentScript(int scriptId) {
    parentScriptId = scriptId;
    // An item in the hand is put down, so the new parent script does not start with it held.
    for (auto& [name, entry] : inventory) {
        if (entry->state == 2) {
            SetStateItem(name.c_str(), 1);
            break;
        }
    }
    return true;
}

bool CInterface::SetAmbianceSound(CSoundManager** slot) {
    // The address of the owner's pointer is kept, not the manager, so Update sees a manager that
    // is replaced or set to null. The owner must withdraw the address with ClearAmbianceSound
    // before its pointer goes away.
    ambianceHolder = slot;
    return true;
}

bool CInterface::ClearAmbianceSound(CSoundManager** slot) {
    // A slot other than the stored one is ignored, so a late caller cannot cancel a newer owner's.
    if (slot && ambianceHolder == slot)
        ambianceHolder = nullptr;
    return true;
}

// ---- The inventory ---------------------------------------------------------------------------------

const CItemEntry* CInterface::FindEntry(const std::string& name) const {
    auto found = inventory.find(name);
    return found == inventory.end() ? nullptr : found->second.get();
}

std::string CInterface::GetHeldName() const {
    return holding && heldEntry != inventory.end() ? heldEntry->first : std::string();
}

bool CInterface::AddItem(const char* name, int tooltipStringId, const char* spriteFile, int state,
                         int cursorNumber, const char* previewFile) {
    if (!name || inventory.count(name))
        return false;
    auto entry = std::make_unique<CItemEntry>();
    const char* text = GetGame()->stringManager.GetString(static_cast<std::uint32_t>(tooltipStringId));
    entry->toolTipText = text ? text : "";
    entry->cursor = cursorNumber;
    entry->previewFile = previewFile ? previewFile : "";
    // Starts at 0 so that SetStateItem below sees a change and fills a cell or the hand; with the
    // wanted state already set it could return early.
    entry->state = 0;
    entry->sprite.reset(new (std::nothrow) CSpriteItem);
    if (!entry->sprite ||
        !entry->sprite->Create(name, spriteFile, -1, GetGame()->GetWindow(), -640, -480, true))
        return false;
    inventory.emplace(name, std::move(entry));
    if (state != 0)
        return SetStateItem(name, state);
    return true;
}

bool CInterface::SupItem(const char* name) {
    if (!name)
        return false;
    auto found = inventory.find(name);
    if (found == inventory.end())
        return false;
    // A held item is put down first, so that nothing points at it and the game stops showing it.
    if (found->second->state == 2)
        SetStateItem(name, 0);
    if (heldEntry == found) {
        ReleaseHeld();
        heldEntry = inventory.end();
    }
    inventory.erase(found);
    return true;
}

void CInterface::ReleaseHeld() {
    // Empties the hand alone: the item's state and the cells stay as they are, and ResetItem sets
    // those itself.
    if (!holding)
        return;
    CGame* game = GetGame();
    holding = false;
    heldEntry = inventory.end();
    game->interfaceCursor = false;
    itemHeld = false;
    if (useMode) {
        game->interfaceCursorHighlighted = false;
        useMode = false;
    }
    SetScriptGlobalString(kHeldItemGlobal, "");
}

// State 0 puts an item in neither place, 1 in a cell, 2 in the hand, and 3 in the hand with a
// highlighted cursor; 3 is stored as 2, with useMode holding the difference.
bool CInterface::SetStateItem(const char* name, int state) {
    if (!name)
        return false;
    auto found = inventory.find(name);
    if (found == inventory.end())
        return false;
    CGame* game = GetGame();
    CItemEntry& entry = *found->second;
    const int s = state == 3 ? 2 : state;
    // Asking for 3 goes on even for an item already held, to switch the highlight on, and a lit
    // highlight lets 2 through to switch it off again.
    if (s == entry.state && state != 3 && !game->interfaceCursorHighlighted)
        return true;

    if (entry.state == 2 && s != 2) {
        holding = false;
        heldEntry = inventory.end();
        game->interfaceCursor = false;
        itemHeld = false;
        if (useMode) {
            game->interfaceCursorHighlighted = false;
            useMode = false;
        }
        SetScriptGlobalString(kHeldItemGlobal, "");
    }
    entry.state = s;

    if (s == 2) {
        // The cell keeps the item's name on this path. Draw skips it there because its state is
        // not 1, and a later return to state 1 finds the same cell.
        heldEntry = found;
        holding = true;
        game->interfaceCursorIndex = entry.cursor;
        game->interfaceCursor = true;
        itemHeld = true;
        useMode = state == 3;
        game->interfaceCursorHighlighted = useMode;
        SetScriptGlobalString(kHeldItemGlobal, name);
    } else if (s == 1) {
        // An item already in a cell keeps that one.
        for (const CInventorySlot& slot : slots) {
            if (slot.itemName == found->first)
                return true;
        }
        for (CInventorySlot& slot : slots) {
            if (slot.itemName.empty()) {
                slot.itemName = found->first;
                return true;
            }
        }
        return false;
    } else {
        // If this item was the held one, it has been let go above, so holding here means another
        // item is in the hand and its cursor must stay.
        if (holding)
            game->interfaceCursor = true;
        else
            itemHeld = false;
        for (CInventorySlot& slot : slots) {
            if (slot.itemName == found->first) {
                slot.itemName.clear();
                break;
            }
        }
    }
    return true;
}

void CInterface::ResetItem() {
    ReleaseHeld();
    for (CInventorySlot& slot : slots)
        slot.itemName.clear();
    for (auto& [name, entry] : inventory)
        entry->state = 0;
    heldEntry = inventory.end();
    holding = false;
}

void CInterface::ShiftLeftItem() {
    // Rotates the names, empty cells included: A, B, C becomes B, C, A. The turn runs through all
    // kSlotCount cells, so names also pass through any beyond kVisibleSlots; the places of the
    // cells do not change, and UpdateCells moves the sprites.
    std::string first = slots.front().itemName;
    for (int i = 0; i + 1 < kSlotCount; ++i)
        slots[static_cast<std::size_t>(i)].itemName = slots[static_cast<std::size_t>(i + 1)].itemName;
    slots.back().itemName = first;
}

void CInterface::ShiftRightItem() {
    std::string last = slots.back().itemName;
    for (int i = kSlotCount - 1; i > 0; --i)
        slots[static_cast<std::size_t>(i)].itemName = slots[static_cast<std::size_t>(i - 1)].itemName;
    slots.front().itemName = last;
}

void CInterface::SetBourseState(bool state) {
    if (purseEnabled)
        purseActive = state;
}

void CInterface::SetBourse(bool enable) {
    purseEnabled = enable;
    buttons[kBourse].item.SetEnabled(enable);
    if (!enable)
        purseActive = false;
}

void CInterface::NotifyPreview(const char* itemName, const char* previewFile) {
    if (!itemName)
        return;
    if (m_scriptId != -1)
        SceneScripts().ActionNotify(m_scriptId, itemName, kPreviewEvent, 0, 0);
    if (!previewFile || !*previewFile)
        return;
    preview.Destroy();
    if (preview.CreateAt("Name", previewFile, GetGame()->GetWindow(), 0, 0)) {
        GetGame()->ShowCursor(false);
        previewShown = true;
    }
}

void CInterface::PlayClic() {
    if (!sounds)
        return;
    // The game empties every registered manager for the menu and the disc prompt.
    if (!sounds->FindSound(kClicSound))
        sounds->AddSound(kClicSound, kClicFile, kSoundCategoryEffects, false, true);
    sounds->PlaySound(kClicSound, 1);
}

void CInterface::NotifyBoth(const char* source, const char* event, int number) {
    if (m_scriptId != -1)
        SceneScripts().ActionNotify(m_scriptId, source, event, 0, number);
    if (parentScriptId != -1)
        SceneScripts().ActionNotify(parentScriptId, source, event, 0, number);
}

// ---- Update ----------------------------------------------------------------------------------------

void CInterface::Update(int timeMs) {
    // Undoes the pause that a press on "Exit" made in an earlier update. While the owner has no
    // manager the flag stays set, so a later update tries again.
    if (ambiancePaused && ambianceHolder && *ambianceHolder) {
        ambiancePaused = false;
        (*ambianceHolder)->ResumeSound(kAmbianceSound);
    }
    subtitlesOn = ScriptNumberOr(kSubtitleState, 1.0f) == 1.0f;

    CGame* game = GetGame();
    if (previewShown) {
        bool now = false;
        bool before = false;
        if (!SceneGame().GetInputButton(kLeftButton, now, before))
            return;
        if ((now && !before) || NewPress(kSpaceKey)) {
            game->ShowCursor(true);
            preview.Destroy();
            previewShown = false;
        }
        return;
    }

    int mouseX = 0;
    int mouseY = 0;
    bool leftNow = false;
    bool leftBefore = false;
    if (!SceneGame().GetMousePosition(mouseX, mouseY) ||
        !SceneGame().GetInputButton(kLeftButton, leftNow, leftBefore))
        return;

    // An item released over the picture viewer.
    if (!leftNow && leftBefore && holding && heldEntry != inventory.end()) {
        const BarButton& visu = buttons[kVisu];
        const int top = visu.homeY + slideOffset;
        if (mouseX >= visu.item.GetX() && mouseX <= visu.item.GetX() + visu.item.GetWidth() &&
            mouseY >= top && mouseY <= top + visu.item.GetHeight()) {
            // Copied because NotifyPreview runs a script, which could remove the item while its
            // name and file are still needed.
            const std::string name = heldEntry->first;
            const std::string file = heldEntry->second->previewFile;
            NotifyPreview(name.c_str(), file.c_str());
            return;
        }
    }

    bool press = leftNow && !leftBefore;

    bool rightNow = false;
    bool rightBefore = false;
    if (!SceneGame().GetInputButton(kRightButton, rightNow, rightBefore))
        return;
    if (rightNow && !rightBefore) {
        ToggleState();
    } else {
        // Space is read only when the right button did not just go down, so both together count as
        // one toggle.
        bool spaceNow = false;
        bool spaceBefore = false;
        if (!SceneGame().GetInputButton(kSpaceKey, spaceNow, spaceBefore))
            return;
        if (spaceNow && !spaceBefore)
            ToggleState();
    }

    // While a question is shown the slide, the buttons, the cells and the bar's script all wait.
    if (questionShown) {
        UpdateAnswers(mouseX, mouseY, press);
        return;
    }

    // The slide clock; between slides it stops at its cap.
    if (lastTime == -1) {
        slideMs = 0;
    } else {
        // A clock that steps back counts as no time, and the sum is made in 64 bits so that a long
        // gap cannot overflow before the cap cuts it.
        const std::int64_t elapsed = std::max<std::int64_t>(0, std::int64_t{timeMs} - lastTime);
        slideMs = static_cast<std::int32_t>(std::min<std::int64_t>(slideMs + elapsed, kSlideMsCap));
    }
    lastTime = timeMs;

    // The buttons; a press on "Exit" silences the ambience until the next update.
    CButtonItem& exitButton = buttons[kExit].item;
    exitButton.Update(timeMs);
    if (press && exitButton.HitTest(mouseX, mouseY) && ambianceHolder && *ambianceHolder) {
        (*ambianceHolder)->PauseSound(kAmbianceSound);
        ambiancePaused = true;
    }
    for (Button button : kUpdateOrder)
        buttons[button].item.Update(timeMs);
    if (ScriptNumberOr(kUseHabitGlobal, 1.0f) == 1.0f)
        buttons[kPerso].item.Update(timeMs);

    // The area slides with the bar. Fully closed, it starts at the last screen row: with a top of
    // 419 and an offset of 60 that is row 479, so the lower edge still counts as inside.
    const bool inside = mouseX >= barRect[0] && mouseX <= barRect[2] && mouseY >= barRect[1] + slideOffset &&
                        mouseY <= barRect[3] + slideOffset;
    if (inside) {
        SetSceneMouseResponse(false);
        buttons[kBourse].item.SetToolTip(
            std::to_string(FloatToInt32(ScriptNumberOr(kPurseGlobal, 0.0f))).c_str());
        // The purse cursor wins over a held item's; with neither, cursor 0 shows. A held item
        // needs no branch here, as its cursor was set when it was taken.
        if (purseActive) {
            game->interfaceCursorIndex = purseCursor;
            game->interfaceCursor = true;
        } else if (!itemHeld) {
            game->interfaceCursorIndex = 0;
            game->interfaceCursor = true;
        }
    } else {
        SetSceneMouseResponse(true);
        if (!itemHeld && !purseActive)
            game->interfaceCursor = false;
    }
    if (inside != mouseInBar) {
        mouseInBar = inside;
        NotifyBoth(kFocusSource, kFocusEvent, inside ? 1 : 0);
    }

    if (m_scriptId != -1)
        SceneScripts().Update(m_scriptId, slideMs);

    // One pixel per 10 ms.
    if (sliding) {
        // The comparison is strict and the rest is carried over: 29 ms at 10 ms a step moves two
        // pixels and leaves 9 for the next update.
        while (sliding && slideMs > kSlideStepMs) {
            slideMs -= kSlideStepMs;
            // Opening counts the offset down to 0, closing counts it up to barHeight. Flipping
            // slideOpens at the end readies the next slide for the other direction.
            if (slideOpens) {
                if (--slideOffset <= 0) {
                    slideOffset = 0;
                    sliding = false;
                    slideOpens = false;
                }
            } else if (++slideOffset >= barHeight) {
                slideOffset = barHeight;
                sliding = false;
                slideOpens = true;
            }
        }
        background.SetPosition(backgroundX, backgroundY + slideOffset);
        PlaceButtons();
    } else {
        background.SetPosition(backgroundX, backgroundY + slideOffset);
    }

    // Comes last so that the cells use the new slideOffset and mouseInBar.
    UpdateCells(mouseX, mouseY, press);
}

void CInterface::UpdateCells(int mouseX, int mouseY, bool press) {
    toolTipShown = false;
    const int size = highResolution ? kCellSizeLarge : kCellSizeSmall;
    for (int i = 0; i < kVisibleSlots; ++i) {
        CInventorySlot& slot = slots[static_cast<std::size_t>(i)];
        const int x = slot.x;
        const int y = slot.y + slideOffset;
        auto named = slot.itemName.empty() ? inventory.end() : inventory.find(slot.itemName);
        if (named != inventory.end() && named->second->sprite)
            named->second->sprite->SetPosition(x, y);
        // Edges count as inside, yet two cells cannot both be hit: the first small box covers 116
        // to 154 and the next starts at 168.
        if (!mouseInBar || purseActive || mouseX < x || mouseX > x + size || mouseY < y || mouseY > y + size)
            continue;

        if (!holding && named != inventory.end() && !named->second->toolTipText.empty()) {
            toolTip.SetText(named->second->toolTipText.c_str());
            toolTip.Layout(false);
            const int w = toolTip.GetWidth();
            const int h = toolTip.GetHeight();
            // Centred on the cell: at x 116 with size 38 and a text 60 wide, tx is 116 + 19 - 30 =
            // 105. The max is applied after the min, so a text too wide for the screen keeps its
            // left edge in view.
            int tx = x + size / 2 - w / 2;
            int ty = y;
            tx = std::max(kToolTipMargin, std::min(tx, screenWidth - kToolTipMargin - w));
            ty = std::max(kToolTipMargin, std::min(ty, screenHeight - kToolTipMargin - h));
            toolTip.SetPosition(tx, ty);
            toolTipBox[0] = tx - 2;
            toolTipBox[1] = ty - 2;
            toolTipBox[2] = tx + w;
            toolTipBox[3] = ty + h;
            toolTipShown = true;
        }
        if (!press)
            continue;
        // The press is used up by this cell.
        press = false;
        toolTipShown = false;
        // A press on a filled cell with an item in hand does nothing; items are not swapped.
        if (holding) {
            if (slot.itemName.empty())
                DropIntoCell(slot);
        } else if (named != inventory.end()) {
            TakeFromCell(slot, named);
        }
    }
}

void CInterface::DropIntoCell(CInventorySlot& slot) {
    CGame* game = GetGame();
    PlayClic();
    // UpdateCells passes an empty cell, so this clears the held name for the scripts. It must run
    // before the cell gets its new name.
    SetScriptGlobalString(kHeldItemGlobal, slot.itemName.c_str());
    if (heldEntry == inventory.end()) {
        holding = false;
        return;
    }
    slot.itemName = heldEntry->first;
    if (useMode) {
        useMode = false;
        game->interfaceCursorHighlighted = false;
    }
    heldEntry->second->state = 1;
    // UpdateCells has already gone past the placing step for this cell, so the dropped sprite
    // waits off the screen until the next update puts it there.
    if (heldEntry->second->sprite)
        heldEntry->second->sprite->SetPosition(-screenWidth, -screenHeight);
    heldEntry = inventory.end();
    holding = false;
    itemHeld = false;
    game->interfaceCursorIndex = 0;
}

void CInterface::TakeFromCell(CInventorySlot& slot, Inventory::iterator entry) {
    CGame* game = GetGame();
    PlayClic();
    SetScriptGlobalString(kHeldItemGlobal, entry->first.c_str());
    slot.itemName.clear();
    entry->second->state = 2;
    heldEntry = entry;
    if (entry->second->sprite)
        entry->second->sprite->SetPosition(-screenWidth, -screenHeight);
    holding = true;
    itemHeld = true;
    // interfaceCursor is already on, since Update sets it while the pointer is in the bar with
    // nothing held.
    game->interfaceCursorIndex = entry->second->cursor;
}

// ---- Draw ------------------------------------------------------------------------------------------

void CInterface::FillBlack(CDirectDrawSurface* surface, bool locked, int left, int top, int right,
                           int bottom) const {
    const int maxX = screenWidth - 1;
    const int maxY = screenHeight - 1;
    CImageRect box;
    box.Set(std::clamp(left, 0, maxX), std::clamp(top, 0, maxY), std::clamp(right, 0, maxX),
            std::clamp(bottom, 0, maxY));
    // A surface that came in locked is unlocked for the fill and locked again, since the caller
    // goes on drawing to it as locked.
    if (locked) {
        surface->flags &= ImageUnlockKeep;
        surface->Unlock();
    }
    const CColor black(kBlack);
    CImage::FillRect(*surface, box, &black);
    if (locked) {
        surface->flags |= ImageLockWrite;
        surface->Lock(0);
    }
}

void CInterface::Draw(CDirectDrawSurface* surface, bool locked) {
    if (!surface)
        return;
    // Picture, dialogue and bar exclude one another, in that order; hidden affects the bar alone.
    if (previewShown) {
        preview.Draw(surface, locked);
        return;
    }
    if (dialoguePlaying || questionShown) {
        DrawDialogue(surface, locked);
        return;
    }
    if (hidden)
        return;
    background.Draw(surface, locked);
    for (Button button : kDrawOrder)
        buttons[button].item.Draw(surface, locked);
    for (int i = 0; i < kVisibleSlots; ++i) {
        const CInventorySlot& slot = slots[static_cast<std::size_t>(i)];
        if (slot.itemName.empty())
            continue;
        auto named = inventory.find(slot.itemName);
        // An item in the hand shows as the cursor, so a name still in a cell is drawn only in
        // state 1.
        if (named != inventory.end() && named->second->state == 1 && named->second->sprite)
            named->second->sprite->Draw(surface, locked);
    }
    if (toolTipShown) {
        FillBlack(surface, locked, toolTipBox[0], toolTipBox[1], toolTipBox[2], toolTipBox[3]);
        toolTip.Draw(surface, locked);
    }
}

// ---- Dialogue --------------------------------------------------------------------------------------

void CInterface::DialogueScreen(int& width, int& height) const {
    width = screenWidth;
    height = screenHeight;
    int w = 0;
    int h = 0;
    // The screen may have another size now than at Create; a failed or empty answer falls back to
    // the size stored then.
    if (SceneGame().GetScreenSize(w, h) && w > 0 && h > 0) {
        width = w;
        height = h;
    }
}

bool CInterface::PlayVoice(CSoundManager* manager, int dialogId, const char* voiceFile) {
    // The dialogue id as text is the sound's name, which is how UpdateAnswers finds the question's
    // voice to stop it.
    const std::string name = std::to_string(dialogId);
    return manager->AddSound(name.c_str(), voiceFile, kSoundCategoryVoices, true, true) &&
           manager->PlaySound(name.c_str(), 1);
}

bool CInterface::PlayDialog(int dialogId, int position, std::uint32_t colour, CSoundManager* manager) {
    CGame* game = GetGame();
    game->ShowCursor(false);
    SceneGame().SetMouseFrozen(false);
    const char* const* entry = game->dialogManager.GetDialog(static_cast<std::uint32_t>(dialogId));
    if (!entry)
        return false;
    const std::string voice = entry[CDialogManager::kVoice] ? entry[CDialogManager::kVoice] : "";
    subtitlePosition = position;
    subtitle.SetText(entry[CDialogManager::kText]);
    subtitle.SetColour(colour);
    int width = 0;
    int height = 0;
    DialogueScreen(width, height);
    if (highResolution)
        subtitle.SetSize(width - 11, subtitle.GetHeight());
    subtitle.Measure(false);
    // Position 0 is the top and 1 the bottom, placed by the freshly measured height; another value
    // leaves the text where it was.
    if (position == 0)
        subtitle.SetPosition(kDialogueMargin, kDialogueMargin);
    else if (position == 1)
        subtitle.SetPosition(kDialogueMargin, height - subtitle.GetHeight() - 6);
    dialoguePlaying = true;
    questionShown = false;
    // Without a manager the subtitle still shows, as dialoguePlaying is already set; false reports
    // that no voice plays.
    if (!manager)
        return false;
    return PlayVoice(manager, dialogId, voice.c_str());
}

bool CInterface::PlayQuestionDialog(int question, const int answerIds[4], std::uint32_t questionCol,
                                    std::uint32_t answerCol, std::uint32_t hoverCol, CSoundManager* manager) {
    CGame* game = GetGame();
    questionId = question;
    game->ShowCursor(true);
    SceneGame().SetMouseFrozen(false);

    // The given answers first, whatever places their zeros took.
    int answers[4] = {0, 0, 0, 0};
    int given = 0;
    for (int i = 0; i < 4; ++i) {
        if (answerIds && answerIds[i] != 0)
            answers[given++] = answerIds[i];
    }
    const int fillers = 4 - given;
    for (int i = 0; i < fillers; ++i) {
        CAnswerLine& line = lines[static_cast<std::size_t>(i)];
        line.blank = true;
        // Kind 0 keeps a line out of the hit test and the drawing; the question's own line gets it
        // too.
        line.kind = 0;
        line.dialogId = 0;
        line.text.SetText(" ");
    }
    for (int i = fillers; i < kAnswerLineCount; ++i) {
        CAnswerLine& line = lines[static_cast<std::size_t>(i)];
        const bool isQuestion = i == fillers;
        const int id = isQuestion ? question : answers[i - fillers - 1];
        const char* text = "";
        if (!isQuestion || id != 0) {
            const char* const* entry = game->dialogManager.GetDialog(static_cast<std::uint32_t>(id));
            if (entry && entry[CDialogManager::kText])
                text = entry[CDialogManager::kText];
        }
        // Set before the next GetDialog, which may reuse the buffer that text points into.
        line.text.SetText(text);
        line.blank = false;
        line.kind = isQuestion ? 0 : kKindAnswer;
        line.dialogId = id;
        line.text.SetColour(isQuestion ? questionCol : answerCol);
    }
    int width = 0;
    int height = 0;
    DialogueScreen(width, height);
    for (CAnswerLine& line : lines) {
        if (highResolution)
            line.text.SetSize(width - 11, line.text.GetHeight());
        line.text.Measure(false);
    }
    int y = height - lines[kAnswerLineCount - 1].text.GetHeight() - kAnswerBottomGap;
    lines[kAnswerLineCount - 1].text.SetPosition(lines[kAnswerLineCount - 1].text.GetX(), y);
    for (int i = kAnswerLineCount - 2; i >= 0; --i) {
        CTxtItem& text = lines[static_cast<std::size_t>(i)].text;
        y = y - text.GetHeight() - kAnswerLineGap;
        text.SetPosition(text.GetX(), y);
    }

    questionShown = true;
    dialoguePlaying = false;
    questionColour = questionCol;
    answerColour = answerCol;
    answerHoverColour = hoverCol;

    // The view must not turn, nor the scene take the click, while the player chooses. StopDialog
    // undoes both.
    CWarpItem::LockCamera(true);
    game->interfaceCursorIndex = 0;
    game->interfaceCursor = true;
    SetSceneMouseResponse(false);

    dialogueSounds = manager;
    if (!manager)
        return false;
    if (question != 0) {
        const char* const* entry = game->dialogManager.GetDialog(static_cast<std::uint32_t>(question));
        const std::string voice = entry && entry[CDialogManager::kVoice] ? entry[CDialogManager::kVoice] : "";
        if (!entry || !PlayVoice(manager, question, voice.c_str()))
            return false;
    }
    return true;
}

void CInterface::StopDialog() {
    dialoguePlaying = false;
    questionShown = false;
    // With the pointer still on the bar, the next bar update sees a change and sends the Focus
    // event again.
    mouseInBar = false;
    // The manager belongs to the scene or the puzzle, which may go before the next question.
    dialogueSounds = nullptr;
    SetSceneMouseResponse(true);
    CWarpItem::LockCamera(false);
    SceneGame().SetMouseFrozen(false);
}

void CInterface::SetAnswerCallback(InterfaceAnswerCallback callback, void* object) {
    answerCallback = callback;
    answerCallbackObject = callback ? object : nullptr;
}

// Must be called before a manager given to PlayQuestionDialog is deleted, unless StopDialog has
// run; a call for another manager changes nothing.
void CInterface::ForgetSoundManager(CSoundManager* manager) {
    if (manager && dialogueSounds == manager)
        dialogueSounds = nullptr;
}

// At most one answer is lit: the first loop resets those above the hit, the later loop those
// below; with no hit, the first loop has reset them all.
void CInterface::UpdateAnswers(int mouseX, int mouseY, bool press) {
    int hit = -1;
    for (int i = 0; i < kAnswerLineCount; ++i) {
        CAnswerLine& line = lines[static_cast<std::size_t>(i)];
        if (line.kind == 0)
            continue;
        // Lines stand two rows apart and their boxes include their bottom row, so one row between two
        // answers lies in neither box: it is the upper answer's, or the pointer could rest between two
        // answers and light neither. Under an answer with no answer below, the row is no answer's.
        const bool rowBelow = i + 1 < kAnswerLineCount &&
                              lines[static_cast<std::size_t>(i + 1)].kind == kKindAnswer &&
                              line.text.HitTest(mouseX, mouseY - 1);
        if (line.text.HitTest(mouseX, mouseY) || rowBelow) {
            hit = i;
            break;
        }
        line.text.SetColour(answerColour);
    }
    if (hit < 0)
        return;
    lines[static_cast<std::size_t>(hit)].text.SetColour(answerHoverColour);
    for (int i = hit + 1; i < kAnswerLineCount; ++i)
        lines[static_cast<std::size_t>(i)].text.SetColour(answerColour);
    if (!press)
        return;

    if (dialogueSounds)
        dialogueSounds->StopSound(std::to_string(questionId).c_str());
    PlayClic();
    const int answerId = lines[static_cast<std::size_t>(hit)].dialogId;
    CGame* game = GetGame();
    const char* const* entry = game->dialogManager.GetDialog(static_cast<std::uint32_t>(answerId));
    if (!entry)
        return;
    // The scripts below may read other lines, which reuses the index's buffers.
    const std::string voice = entry[CDialogManager::kVoice] ? entry[CDialogManager::kVoice] : "";
    // With no parent script the answer counts as accepted. The callback is called whatever the
    // script returned.
    bool accepted = true;
    if (parentScriptId != -1)
        accepted = SceneScripts().ActionNotify(parentScriptId, kDialogSource, kAnswerEvent, 0, answerId);
    if (answerCallback)
        answerCallback(kDialogSource, kAnswerEvent, answerCallbackObject, static_cast<float>(answerId));
    // A refusal takes the question off the screen and plays no voice; the camera lock stays until
    // StopDialog.
    if (!accepted) {
        questionShown = false;
        return;
    }
    // Tested again here because the script or the callback may have called StopDialog or
    // ForgetSoundManager meanwhile.
    if (!dialogueSounds)
        return;
    game->input.cursorVisible = false;
    game->input.skipOnce = true;
    // The mouse stays frozen while the answer is spoken; StopDialog or the next line frees it.
    SceneGame().SetMouseFrozen(true);
    PlayVoice(dialogueSounds, answerId, voice.c_str());
}

void CInterface::DrawDialogue(CDirectDrawSurface* surface, bool locked) {
    int width = 0;
    int height = 0;
    DialogueScreen(width, height);
    if (questionShown) {
        // Starting value for a question without answers. With answers at 448 and 430 the band runs
        // from 430 - 5 = 425 to the last row.
        int top = height - 11;
        for (const CAnswerLine& line : lines) {
            if (line.kind != 0 && !line.blank)
                top = std::min(top, line.text.GetY());
        }
        top -= kDialogueMargin;
        FillBlack(surface, locked, 0, top, width - 1, height - 1);
        for (CAnswerLine& line : lines) {
            if (line.kind != 0)
                line.text.Draw(surface, locked);
        }
        return;
    }
    if (!subtitlesOn)
        return;
    const int y = subtitle.GetY();
    const int h = subtitle.GetHeight();
    // On 480 rows, a text 40 high at the bottom starts at 434 and its band covers 424 to 479; at
    // the top it starts at 5 and the band covers 0 to 54.
    if (subtitlePosition == 1)
        FillBlack(surface, locked, 0, y - 10, width - 1, height - 1);
    else
        FillBlack(surface, locked, 0, y - 5, width - 1, y + h + 9);
    subtitle.Draw(surface, locked);
}
