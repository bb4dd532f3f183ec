// What the game object needs of the user interface, which is built above it: the interface bar, the
// menu, the message box, the cursor sprites, the mask, the card database and the scene's text items.
// Each is a small interface made by a factory that ui/ installs at start; without a factory the
// object is absent and the game goes on without it. (The puzzles register theirs in PuzzleRegistry.h.)
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "scene/base/Item.h"
#include "scene/base/Page.h"
#include "scene/base/SceneTextItem.h"

class CDirectDrawWindow;
class CSoundManager;

// The inventory and dialogue bar (CInterface).
class IGameInterfaceBar : public CPage {
public:
    // Builds the bar, its items and its script; false when any part fails.
    virtual bool Create(int barHeight, const char* scriptFile) = 0;
    virtual void StopDialog() = 0;
    // While hidden the bar is neither updated nor drawn; the frame loop clears it at the first frame
    // without a message box.
    virtual void SetHidden(bool hidden) = 0;
    virtual bool IsHidden() const = 0;
    // The mouse lies over the bar.
    virtual bool IsMouseInBar() const = 0;
    // A question and its answers cover the foot of the screen.
    virtual bool IsQuestionShown() const = 0;
    virtual void SetState(bool open) = 0;
    virtual void ToggleState() = 0;
    virtual bool Lock(bool open, bool lock) = 0;
    virtual bool SetParentScript(int scriptId) = 0;
    virtual bool SetAmbianceSound(CSoundManager** slot) = 0;
    virtual bool ClearAmbianceSound(CSoundManager** slot) = 0;

    // The inventory.
    virtual bool AddItem(const char* name, int tooltipStringId, const char* spriteFile, int state,
                         int cursorNumber, const char* previewFile) = 0;
    virtual bool SupItem(const char* name) = 0;
    virtual bool SetStateItem(const char* name, int state) = 0;
    virtual void ResetItem() = 0;
    virtual void ShiftLeftItem() = 0;
    virtual void ShiftRightItem() = 0;
    // The purse.
    virtual void SetBourseState(bool state) = 0;
    virtual void SetBourse(bool enable) = 0;
    virtual bool GetBourse() const = 0;

    // Dialogue lines and questions; colours are 0xAARRGGBB.
    virtual bool PlayDialog(int dialogId, int position, std::uint32_t colour, CSoundManager* sounds) = 0;
    virtual bool PlayQuestionDialog(int questionId, const int answerIds[4], std::uint32_t questionColour,
                                    std::uint32_t answerColour, std::uint32_t hoverColour,
                                    CSoundManager* sounds) = 0;
    // The manager is going away (the game unregisters it): the bar keeps no pointer to it.
    virtual void ForgetSoundManager(CSoundManager* manager) { (void)manager; }
};

// The menu (CMenu) with its ten pages. Pages and items are named; every call that names a page or an
// item that is not there gives false (or -1) and changes nothing.
class IGameMenu : public CPage {
public:
    // Builds the menu "MainMenu", its music, its ten pages and their scripts, and shows "MainPage".
    // False at the first failure, leaving what was built in place.
    virtual bool Build() = 0;
    virtual bool ActivatePage(const char* page) = 0;
    virtual bool HasPage(const char* page) const = 0;
    virtual void SetPageScript(const char* page, const char* scriptFile) = 0;
    // The page's script id; -1 without such a page.
    virtual int GetPageScript(const char* page) const = 0;
    virtual void PauseSound(const char* sound) = 0;
    virtual void ResumeSound(const char* sound) = 0;

    // Items of a page.
    virtual bool SetItemText(const char* page, const char* item, const char* text) = 0;
    virtual bool SetLinkText(const char* page, const char* item, const char* text) = 0;
    virtual bool SetLinkTextLevel(const char* page, const char* item, float level) = 0;
    // The slider's level; false without such a slider.
    virtual bool GetSliderLevel(const char* page, const char* item, float& level) const = 0;
    virtual bool SetSliderLevel(const char* page, const char* item, float level) = 0;
    virtual bool EnableItem(const char* page, const char* item, bool enable) = 0;
    virtual bool ShowItem(const char* page, const char* item, bool show) = 0;
    virtual bool ChangeImageItem(const char* page, const char* item, const char* file, bool small) = 0;
};

// The modal message box (CMessageBox).
class IGameMessageBox : public CPage {
public:
    static constexpr int kStateClosed = 0;
    static constexpr int kStateOpen = 1;
    static constexpr int kStateOk = 3;
    static constexpr int kStateCancel = 4;

    virtual bool Create(const char* name, const char* text, bool showOk, bool showCancel, int scriptId) = 0;
    virtual bool SetText(const char* text) = 0;
    virtual int GetState() const = 0;
    // ("MessageBox", "IDOK" or "IDCANCEL") to the box's script, unless it has none.
    virtual void NotifyScript() = 0;
    virtual void Close() = 0;
};

// A sprite item (CSpriteItem) as the game's cursors use it.
class IGameCursor : public CItem {
public:
    // Loads the sprite file; `delay` -1 keeps the file's own, `keepOffsets` leaves the frame offsets
    // of the file in place.
    virtual bool CreateSprite(const char* name, const char* file, int delay, const CDirectDrawWindow* window,
                              int x, int y, bool keepOffsets) = 0;
    virtual int GetFrameCount() const = 0;
    virtual void SetFrame(int frame) = 0;
};

// The full-screen mask, a TGA image item (CTgaImageItem).
class IGameMask : public CItem {
public:
    virtual bool CreateImage(const char* name, const char* file, const CDirectDrawWindow* window, int x,
                             int y, std::uint32_t transparentColour) = 0;
};

// One card of the card database.
struct GameCardRecord {
    std::int32_t chapterId = 0;
    std::int32_t subChapterId = 0;
    std::int32_t titleId = 0;
    std::int32_t textIdA = 0;
    std::int32_t textIdB = 0;
    std::int32_t textIdC = 0;
    std::string file;
};

// The card database (CCardDatabase): the game's encyclopaedia, filled by a script.
class IGameCardDatabase {
public:
    virtual ~IGameCardDatabase() = default;
    virtual bool Create(const char* scriptFile) = 0;
    virtual void Clear() = 0;
    virtual bool AddChapter(std::int32_t chapterId, std::int32_t titleId) = 0;
    virtual bool AddSubChapter(std::int32_t chapterId, std::int32_t subChapterId, std::int32_t titleId) = 0;
    virtual bool AddCard(std::int32_t cardId, const GameCardRecord* record) = 0;
    virtual std::int32_t SetCurChapter(std::uint32_t index) = 0;
    virtual bool GetSubChapterList(std::uint32_t index, std::string& text) = 0;
    virtual bool SetCurSubChapter(std::int32_t chapterId, std::int32_t subChapterId) = 0;
    virtual bool GetCardList(std::int32_t chapterId, std::int32_t subChapterId, std::string& text) = 0;
    virtual std::int32_t GetCurSubChapter() const = 0;
    virtual const GameCardRecord* GetCard(std::int32_t cardId) const = 0;
    virtual bool SetCard(std::int32_t cardId) = 0;
    virtual std::int32_t GetNextCard() const = 0;
    virtual std::int32_t GetPrevCard() const = 0;
};

// The factories. Each installer replaces the previous one; null uninstalls.
using GameInterfaceBarFactory = std::unique_ptr<IGameInterfaceBar> (*)();
using GameMenuFactory = std::unique_ptr<IGameMenu> (*)();
using GameMessageBoxFactory = std::unique_ptr<IGameMessageBox> (*)();
using GameCursorFactory = std::unique_ptr<IGameCursor> (*)();
using GameMaskFactory = std::unique_ptr<IGameMask> (*)();
using GameCardDatabaseFactory = std::unique_ptr<IGameCardDatabase> (*)();
using GameTextItemFactory = std::unique_ptr<ISceneTextItem> (*)();

void SetGameInterfaceBarFactory(GameInterfaceBarFactory factory);
void SetGameMenuFactory(GameMenuFactory factory);
void SetGameMessageBoxFactory(GameMessageBoxFactory factory);
void SetGameCursorFactory(GameCursorFactory factory);
void SetGameMaskFactory(GameMaskFactory factory);
void SetGameCardDatabaseFactory(GameCardDatabaseFactory factory);
void SetGameTextItemFactory(GameTextItemFactory factory);

// Each makes a new object through its factory; null without one (or when it fails).
std::unique_ptr<IGameInterfaceBar> MakeGameInterfaceBar();
std::unique_ptr<IGameMenu> MakeGameMenu();
std::unique_ptr<IGameMessageBox> MakeGameMessageBox();
std::unique_ptr<IGameCursor> MakeGameCursor();
std::unique_ptr<IGameMask> MakeGameMask();
std::unique_ptr<IGameCardDatabase> MakeGameCardDatabase();
std::unique_ptr<ISceneTextItem> MakeGameTextItem();
