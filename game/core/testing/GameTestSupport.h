// Shared by the game object's tests: a whole install in a temporary folder (install list, string
// table, dialogue index, main script, disc markers) with the game's ini file naming it, and fakes of
// the user interface's objects.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/core/GameUi.h"
#include "host/testing/HostTestSupport.h"

// The Windows directory (BELVARENNE_WINDIR), the drive table and the keyboard layout of one test;
// all come back as they were afterwards, and the sound device a game brought up is shut down.
class CGameEnvironmentScope {
public:
    CGameEnvironmentScope();
    ~CGameEnvironmentScope();
    CGameEnvironmentScope(const CGameEnvironmentScope&) = delete;
    CGameEnvironmentScope& operator=(const CGameEnvironmentScope&) = delete;

    const std::string& WindowsDirectory() const { return m_windows.Path(); }
    // Writes the ini file whole.
    void WriteIni(const std::string& text) const;
    std::string IniPath() const { return m_windows / "Q4_Game.ini"; }

private:
    CTempDir m_windows;
    std::string m_previousWindir;
    bool m_hadWindir = false;
    std::string m_previousDrives;
    bool m_hadDrives = false;
};

// Copies the built demo at `demoDir` to `into`/demo and returns the copy's folder. The copy's own
// ini (the environment's, rewritten) names the copy, and the copy starts without saved games or log.
std::string CopyDemo(const std::string& demoDir, const std::string& into,
                     const CGameEnvironmentScope& environment);

// An install folder the game can start from. Strings 930 and 931 are the disc prompts; string 5 is
// a save title.
class CGameInstall {
public:
    // Writes the files and an ini file naming the folder (section INSTALL, PATH and LANGUAGE).
    explicit CGameInstall(const CGameEnvironmentScope& environment);

    const std::string& Root() const { return m_root.Path(); }
    std::string operator/(const std::string& name) const { return m_root / name; }
    void Write(const std::string& name, const std::string& bytes) const { m_root.Write(name, bytes); }
    void Remove(const std::string& name) const;
    // A loose file that the install list names.
    void AddListed(const std::string& name, const std::string& bytes);
    // The main script's source.
    static const char* MainScript();

private:
    void WriteList() const;

    CTempDir m_root;
    std::vector<std::string> m_listed;
};

class CGame;

// Wires the game's file manager to the install and opens its string table, as Create's first steps
// do; false when the string table does not open.
bool OpenGameFiles(CGame& game, const CGameInstall& install);

// A message box that records what it was given.
class CFakeMessageBox : public IGameMessageBox {
public:
    void Update(int) override {}
    void Draw(CDirectDrawSurface*, bool) override {}
    bool Create(const char* name, const char* text, bool showOk, bool showCancel, int scriptId) override;
    bool SetText(const char* text) override;
    int GetState() const override { return state; }
    void NotifyScript() override {}
    void Close() override { state = kStateClosed; }

    std::string text;
    int state = kStateClosed;
    static std::vector<std::string>& Texts();
};

// A cursor slot that loads nothing but remembers the file.
class CFakeCursor : public IGameCursor {
public:
    bool CreateSprite(const char* name, const char* file, int delay, const CDirectDrawWindow* window, int x,
                      int y, bool keepOffsets) override;
    int GetFrameCount() const override { return 1; }
    void SetFrame(int) override {}
    std::string file;
};

// The menu, the interface bar and the card database as the script functions see them: each call
// is recorded as one line of words ("SetItemText Page Item text"), and the results are set by the
// test.
class CFakeMenu : public IGameMenu {
public:
    CFakeMenu();
    void Update(int) override {}
    void Draw(CDirectDrawSurface*, bool) override {}
    bool Build() override { return Record("Build"); }
    bool ActivatePage(const char* page) override;
    bool HasPage(const char* page) const override;
    void SetPageScript(const char* page, const char* scriptFile) override;
    int GetPageScript(const char* page) const override;
    void PauseSound(const char* sound) override;
    void ResumeSound(const char* sound) override;
    bool SetItemText(const char* page, const char* item, const char* text) override;
    bool SetLinkText(const char* page, const char* item, const char* text) override;
    bool SetLinkTextLevel(const char* page, const char* item, float level) override;
    bool GetSliderLevel(const char* page, const char* item, float& level) const override;
    bool SetSliderLevel(const char* page, const char* item, float level) override;
    bool EnableItem(const char* page, const char* item, bool enable) override;
    bool ShowItem(const char* page, const char* item, bool show) override;
    bool ChangeImageItem(const char* page, const char* item, const char* file, bool small) override;

    std::vector<std::string> calls;
    // The pages HasPage knows; every call naming another gives false.
    std::vector<std::string> pages{"MainPage"};
    // The result of every call on a known page.
    bool result = true;
    float sliderLevel = 0.0f;

private:
    bool Record(const std::string& call);
    bool RecordOnPage(const char* page, const std::string& call);
};

class CFakeInterfaceBar : public IGameInterfaceBar {
public:
    void Update(int) override {}
    void Draw(CDirectDrawSurface*, bool) override {}
    bool Create(int, const char*) override { return true; }
    void StopDialog() override { Record("StopDialog"); }
    void SetHidden(bool hidden) override { m_hidden = hidden; }
    bool IsHidden() const override { return m_hidden; }
    bool IsMouseInBar() const override { return false; }
    bool IsQuestionShown() const override { return false; }
    void SetState(bool open) override;
    void ToggleState() override { Record("ToggleState"); }
    bool Lock(bool open, bool lock) override;
    bool SetParentScript(int scriptId) override;
    bool SetAmbianceSound(CSoundManager**) override { return true; }
    bool ClearAmbianceSound(CSoundManager**) override { return true; }
    bool AddItem(const char* name, int tooltipStringId, const char* spriteFile, int state, int cursorNumber,
                 const char* previewFile) override;
    bool SupItem(const char* name) override;
    bool SetStateItem(const char* name, int state) override;
    void ResetItem() override { Record("ResetItem"); }
    void ShiftLeftItem() override { Record("ShiftLeftItem"); }
    void ShiftRightItem() override { Record("ShiftRightItem"); }
    void SetBourseState(bool state) override;
    void SetBourse(bool enable) override;
    bool GetBourse() const override { return bourse; }
    bool PlayDialog(int dialogId, int position, std::uint32_t colour, CSoundManager* sounds) override;
    bool PlayQuestionDialog(int questionId, const int answerIds[4], std::uint32_t questionColour,
                            std::uint32_t answerColour, std::uint32_t hoverColour,
                            CSoundManager* sounds) override;

    std::vector<std::string> calls;
    bool result = true;
    bool bourse = false;
    // The sound manager of the last dialogue call.
    CSoundManager* dialogSounds = nullptr;

private:
    bool Record(const std::string& call);
    bool m_hidden = false;
};

class CFakeCardDatabase : public IGameCardDatabase {
public:
    bool Create(const char* scriptFile) override;
    void Clear() override { Record("Clear"); }
    bool AddChapter(std::int32_t chapterId, std::int32_t titleId) override;
    bool AddSubChapter(std::int32_t chapterId, std::int32_t subChapterId, std::int32_t titleId) override;
    bool AddCard(std::int32_t cardId, const GameCardRecord* record) override;
    std::int32_t SetCurChapter(std::uint32_t index) override;
    bool GetSubChapterList(std::uint32_t index, std::string& text) override;
    bool SetCurSubChapter(std::int32_t chapterId, std::int32_t subChapterId) override;
    bool GetCardList(std::int32_t chapterId, std::int32_t subChapterId, std::string& text) override;
    std::int32_t GetCurSubChapter() const override { return curSubChapter; }
    const GameCardRecord* GetCard(std::int32_t cardId) const override;
    bool SetCard(std::int32_t cardId) override;
    std::int32_t GetNextCard() const override { return nextCard; }
    std::int32_t GetPrevCard() const override { return prevCard; }

    std::vector<std::string> calls;
    bool result = true;
    // The chapter at index i has id chapterIds[i]; other indexes are out of range.
    std::vector<std::int32_t> chapterIds;
    std::string subChapterList;
    std::string cardList;
    std::int32_t curSubChapter = 0;
    std::int32_t nextCard = -1;
    std::int32_t prevCard = -1;
    std::map<std::int32_t, GameCardRecord> cards;

private:
    bool Record(const std::string& call);
};

// Installs the fakes' factories while it lives.
class CFakeUiScope {
public:
    CFakeUiScope();
    ~CFakeUiScope();
    CFakeUiScope(const CFakeUiScope&) = delete;
    CFakeUiScope& operator=(const CFakeUiScope&) = delete;
};
