// The inventory and dialogue bar at the bottom of the screen: eight buttons, eight visible cells of
// twenty, the item tooltip, the slide open and closed, the held item and its drop on the picture
// viewer; and the dialogue player: a spoken line shown as a subtitle, a question with up to four
// answers the player clicks.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/core/GameUi.h"
#include "ui/items/ButtonItem.h"
#include "ui/items/ImageItem.h"
#include "ui/items/SpriteItem.h"
#include "ui/items/TxtItem.h"

class CSoundManager;

// One inventory item.
struct CItemEntry {
    std::string toolTipText;
    std::unique_ptr<CSpriteItem> sprite;
    // 0 not in the bar, 1 in a cell, 2 held by the player; other values are kept as they are.
    std::int32_t state = 0;
    // The game cursor that shows the item while it is held.
    std::int32_t cursor = 0;
    // Shown full-screen when the item is dropped on the picture viewer; may be empty.
    std::string previewFile;
};

// One of the twenty cells; `x`, `y` with the bar open.
struct CInventorySlot {
    std::int32_t x = 0;
    std::int32_t y = 0;
    // "" when empty.
    std::string itemName;
};

// A line of the question box: a filler, the question, or an answer.
struct CAnswerLine {
    bool blank = false;
    // kKindAnswer for an answer, 0 for the question or a filler.
    std::int32_t kind = 0;
    CTxtItem text;
    std::int32_t dialogId = 0;
};

// Told of every chosen answer: ("Dialog", "Answer", the object given with it, the answer's id).
using InterfaceAnswerCallback = void (*)(const char* kind, const char* event, void* object, float number);

class CInterface : public IGameInterfaceBar {
public:
    static constexpr const char* kScriptFile = "Data\\Interface\\Inventaire\\Interface.scp";
    static constexpr const char* kClicSound = "Clic";
    static constexpr const char* kClicFile = "Data\\Interface\\Inventaire\\Clic.apc";
    static constexpr const char* kBackgroundFile = "Data\\Interface\\Inventaire\\barre.tga";
    static constexpr const char* kAmbianceSound = "Ambiance";
    static constexpr const char* kHeldItemGlobal = "DragAndDropCurItemName";
    static constexpr std::uint32_t kTransparentColour = 0xffff00ff;
    static constexpr std::uint32_t kBlack = 0xff000000;
    static constexpr std::uint32_t kWhite = 0xffffffff;
    static constexpr int kSlotCount = 20;
    static constexpr int kVisibleSlots = 8;
    static constexpr int kButtonCount = 8;
    static constexpr int kAnswerLineCount = 5;
    static constexpr int kKindAnswer = 4;
    static constexpr int kPurseCursor = 48;
    // Milliseconds per pixel of the slide.
    static constexpr int kSlideStepMs = 10;
    // `slideMs` keeps counting between slides; it stops here rather than overflow.
    static constexpr std::int32_t kSlideMsCap = 0x7fffffff;
    // Button order of the fields.
    enum Button { kExit, kBourse, kLeftArrow, kRightArrow, kChronique, kBaseDoc, kVisu, kPerso };

    CInterface();
    ~CInterface() override;

    bool Create(int barHeight, const char* scriptFile) override;
    // Frees the items and the inventory, removes the bar's script and its sound manager.
    void Destroy();
    void Update(int timeMs) override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;

    void SetHidden(bool on) override { hidden = on; }
    bool IsHidden() const override { return hidden; }
    bool IsMouseInBar() const override { return mouseInBar; }

    // Opening and closing.
    void SetState(bool open) override;
    void ToggleState() override;
    bool Lock(bool open, bool lock) override;
    bool SetParentScript(int scriptId) override;
    bool SetAmbianceSound(CSoundManager** slot) override;
    bool ClearAmbianceSound(CSoundManager** slot) override;

    // The inventory.
    bool AddItem(const char* name, int tooltipStringId, const char* spriteFile, int state, int cursorNumber,
                 const char* previewFile) override;
    bool SupItem(const char* name) override;
    bool SetStateItem(const char* name, int state) override;
    void ResetItem() override;
    void ShiftLeftItem() override;
    void ShiftRightItem() override;
    void SetBourseState(bool state) override;
    void SetBourse(bool enable) override;
    bool GetBourse() const override { return purseEnabled; }
    // "Preview" to the bar's script and, with a file, the picture full-screen until a click or Space.
    void NotifyPreview(const char* itemName, const char* previewFile);

    // Dialogue.
    bool PlayDialog(int dialogId, int position, std::uint32_t colour, CSoundManager* sounds) override;
    bool PlayQuestionDialog(int questionId, const int answerIds[4], std::uint32_t questionColour,
                            std::uint32_t answerColour, std::uint32_t hoverColour,
                            CSoundManager* sounds) override;
    void StopDialog() override;
    void SetAnswerCallback(InterfaceAnswerCallback callback, void* object);
    void ForgetSoundManager(CSoundManager* manager) override;

    // What the bar shows and holds.
    const std::vector<CInventorySlot>& GetSlots() const { return slots; }
    const CItemEntry* FindEntry(const std::string& name) const;
    // The held item's name; "" when nothing is held.
    std::string GetHeldName() const;
    bool IsHolding() const { return holding; }
    bool IsItemHeld() const { return itemHeld; }
    bool IsUseMode() const { return useMode; }
    bool IsOpen() const { return open; }
    bool IsSliding() const { return sliding; }
    bool IsLocked() const { return locked; }
    int GetSlideOffset() const { return slideOffset; }
    int GetSlideMs() const { return slideMs; }
    int GetBarHeight() const { return barHeight; }
    bool IsPreviewShown() const { return previewShown; }
    bool IsPurseActive() const { return purseActive; }
    bool IsToolTipShown() const { return toolTipShown; }
    bool IsDialoguePlaying() const { return dialoguePlaying; }
    bool IsQuestionShown() const override { return questionShown; }
    bool AreSubtitlesOn() const { return subtitlesOn; }
    int GetParentScript() const { return parentScriptId; }
    CSoundManager* GetDialogueSounds() const { return dialogueSounds; }
    const CButtonItem& GetButton(Button button) const { return buttons[button].item; }
    const CTgaImageItem& GetBackground() const { return background; }
    const CTxtItem& GetToolTip() const { return toolTip; }
    const CTxtItem& GetSubtitle() const { return subtitle; }
    const CAnswerLine& GetLine(int index) const { return lines[static_cast<std::size_t>(index)]; }
    // For tests: a line to put in states that a question's layout does not make today.
    CAnswerLine& LineForTest(int index) { return lines[static_cast<std::size_t>(index)]; }

private:
    struct BarButton {
        CButtonItem item;
        std::int32_t homeX = 0;
        std::int32_t homeY = 0;
    };
    using Inventory = std::map<std::string, std::unique_ptr<CItemEntry>>;
    enum class CameraCaller { kCreate, kStateChange };

    // Field order of the bar.
    Inventory::iterator heldEntry;
    bool holding = false;
    std::vector<CInventorySlot> slots;
    Inventory inventory;
    CTgaImageItem background;
    std::int32_t backgroundX = 0;
    std::int32_t backgroundY = 0;
    CTxtItem toolTip;
    bool toolTipShown = false;
    std::int32_t toolTipBox[4] = {};
    CTxtItem subtitle;
    std::int32_t subtitlePosition = 1;
    std::uint32_t answerColour = 0;
    std::uint32_t answerHoverColour = 0;
    std::uint32_t questionColour = 0;
    std::array<CAnswerLine, kAnswerLineCount> lines;
    CSoundManager* dialogueSounds = nullptr;
    CSoundManager** ambianceHolder = nullptr;
    std::array<BarButton, kButtonCount> buttons;
    std::int32_t parentScriptId = -1;
    CImageItem preview;
    bool previewShown = false;
    std::int32_t slideMs = 0;
    std::int32_t lastTime = -1;
    bool ambiancePaused = false;
    std::int32_t screenWidth = 640;
    std::int32_t screenHeight = 480;
    std::int32_t barHeight = 0;
    bool hidden = false;
    bool open = true;
    bool sliding = false;
    bool slideOpens = false;
    std::int32_t slideOffset = 0;
    bool dialoguePlaying = false;
    bool questionShown = false;
    bool mouseInBar = false;
    std::int32_t barRect[4] = {};
    bool itemHeld = false;
    std::int32_t slotCount = kSlotCount;
    std::int32_t purseCursor = kPurseCursor;
    bool purseActive = false;
    bool purseEnabled = false;
    InterfaceAnswerCallback answerCallback = nullptr;
    void* answerCallbackObject = nullptr;
    bool useMode = false;
    std::int32_t questionId = 0;
    bool locked = false;
    bool subtitlesOn = true;
    bool highResolution = false;
    // The bar's own sound manager ("Clic"), registered with the game while it lives.
    std::unique_ptr<CSoundManager> sounds;

    int ScaleX(int x) const { return x * screenWidth / 640; }
    int ScaleY(int y) const { return y * screenHeight / 480; }
    void SetCameraRectangles(CameraCaller caller, bool barOpen);
    void PlaceButtons();
    void PlayClic();
    // The held item goes back to nothing held, as state 0 does: cursor, use mode and the script's name.
    void ReleaseHeld();
    // The cells' part of Update (step 15).
    void UpdateCells(int mouseX, int mouseY, bool press);
    void TakeFromCell(CInventorySlot& slot, Inventory::iterator entry);
    void DropIntoCell(CInventorySlot& slot);
    // The question's part of Update.
    void UpdateAnswers(int mouseX, int mouseY, bool press);
    void DrawDialogue(CDirectDrawSurface* surface, bool locked);
    // The screen the lines are laid out and drawn on: the game's size now, which is 640x480 while a
    // puzzle or a cinematic holds the 640x480 mode over the 800x600 screen the bar was made for.
    void DialogueScreen(int& width, int& height) const;
    void FillBlack(CDirectDrawSurface* surface, bool locked, int left, int top, int right, int bottom) const;
    void NotifyBoth(const char* source, const char* event, int number);
    // Adds the voice (category voices, auto-removed, loaded now) under the id's decimal name and plays
    // it once.
    static bool PlayVoice(CSoundManager* manager, int dialogId, const char* voiceFile);
};
