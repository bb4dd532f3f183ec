// A game that runs whole frames headless, for the tests of the frame loop, the cinematics, the puzzle
// requests and the game services: its window open at 800x600, its fader made, created, active and
// registered as the one game, its script state open, and its data in a temporary folder read through
// its own file manager. Beside it, fakes of a puzzle page, the video player, the message box, the
// menu, the interface bar and the cursor sprite that record what the game asks of them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/display/testing/DisplayTestSupport.h"
#include "game/core/Game.h"
#include "host/testing/HostTestSupport.h"
#include "scene/video/VideoPlayer.h"

class CFader;

// Every fake appends its calls here as text lines ("Eau Update 40", "Video Open ...").
std::vector<std::string>& FrameCalls();
// The lines that start with the prefix.
std::vector<std::string> FrameCallsStartingWith(const std::string& prefix);

// A puzzle page: fills the top-left 640x480 of the back buffer with its colour when drawn and sets its
// finished flag at its `finishAt`-th update (0: never).
class CFramePuzzle : public CPage {
public:
    CFramePuzzle(const char* name, std::uint16_t colour, int finishAt);
    ~CFramePuzzle() override;
    void Update(int timeMs) override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;

    static int alive;
    int updates = 0;

private:
    std::uint16_t m_colour;
    int m_finishAt;
};

// A video player that needs no stream: Open and Play give the results set beforehand.
class CFrameVideoPlayer : public CVideoPlayer {
public:
    bool Open(const char* name, HWND window, const char* file, int x, int y, int width, int height,
              bool subtitlesAndBars) override;
    bool Play() override;
    bool Stop() override;
    void Update(int timeMs) override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    ~CFrameVideoPlayer() override;

    static bool openResult;
    static bool playResult;
    static int alive;
};

// The message box: its state is what the test sets in `nextState` before a frame (then back to open).
class CFrameMessageBox : public IGameMessageBox {
public:
    ~CFrameMessageBox() override;
    void Update(int timeMs) override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    bool Create(const char* name, const char* text, bool showOk, bool showCancel, int scriptId) override;
    bool SetText(const char* text) override;
    int GetState() const override { return m_state; }
    void NotifyScript() override;
    void Close() override;

    static bool createResult;
    static int nextState;
    // Runs at each update (tests put a disc in the drive from here).
    static std::function<void()> onUpdate;
    // Runs when the answer is reported, as the script's own answer would (a test asks again from here).
    static std::function<void()> onNotify;
    static int alive;

private:
    int m_state = kStateClosed;
};

// The menu: records its music and draws nothing.
class CFrameMenu : public IGameMenu {
public:
    void Update(int timeMs) override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    bool Build() override { return true; }
    bool ActivatePage(const char*) override { return true; }
    bool HasPage(const char*) const override { return true; }
    void SetPageScript(const char*, const char*) override {}
    int GetPageScript(const char*) const override { return -1; }
    void PauseSound(const char* sound) override;
    void ResumeSound(const char* sound) override;
    bool SetItemText(const char*, const char*, const char*) override { return false; }
    bool SetLinkText(const char*, const char*, const char*) override { return false; }
    bool SetLinkTextLevel(const char*, const char*, float) override { return false; }
    bool GetSliderLevel(const char*, const char*, float&) const override { return false; }
    bool SetSliderLevel(const char*, const char*, float) override { return false; }
    bool EnableItem(const char*, const char*, bool) override { return false; }
    bool ShowItem(const char*, const char*, bool) override { return false; }
    bool ChangeImageItem(const char*, const char*, const char*, bool) override { return false; }
};

// The interface bar: records its calls.
class CFrameInterfaceBar : public IGameInterfaceBar {
public:
    void Update(int timeMs) override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    bool Create(int, const char*) override { return true; }
    void StopDialog() override;
    void SetHidden(bool hidden) override { m_hidden = hidden; }
    bool IsHidden() const override { return m_hidden; }
    bool IsMouseInBar() const override { return mouseInBar; }
    bool IsQuestionShown() const override { return questionShown; }
    void SetState(bool) override {}
    void ToggleState() override;
    bool Lock(bool, bool) override { return true; }
    bool SetParentScript(int) override { return true; }
    bool SetAmbianceSound(CSoundManager**) override { return true; }
    bool ClearAmbianceSound(CSoundManager**) override { return true; }
    bool AddItem(const char*, int, const char*, int, int, const char*) override { return true; }
    bool SupItem(const char*) override { return true; }
    bool SetStateItem(const char*, int) override { return true; }
    void ResetItem() override {}
    void ShiftLeftItem() override {}
    void ShiftRightItem() override {}
    void SetBourseState(bool) override {}
    void SetBourse(bool) override {}
    bool GetBourse() const override { return false; }
    bool PlayDialog(int, int, std::uint32_t, CSoundManager*) override { return true; }
    bool PlayQuestionDialog(int, const int[4], std::uint32_t, std::uint32_t, std::uint32_t,
                            CSoundManager*) override {
        return true;
    }

    bool mouseInBar = false;
    bool questionShown = false;

private:
    bool m_hidden = false;
};

// A cursor sprite of a fixed size that records where it is drawn.
class CFrameCursor : public IGameCursor {
public:
    CFrameCursor(int width, int height, int frames) : m_frames(frames) { SetSize(width, height); }
    bool CreateSprite(const char*, const char*, int, const CDirectDrawWindow*, int, int, bool) override {
        return true;
    }
    int GetFrameCount() const override { return m_frames; }
    void SetFrame(int frame) override { this->frame = frame; }
    void Draw(CDirectDrawSurface* surface, bool locked) override;

    int frame = -1;

private:
    int m_frames;
};

// The game of one test. The display scope comes first so that the game's window closes before it.
class CFrameTestGame {
public:
    explicit CFrameTestGame(const CGameSettings& settings = Settings());
    // The same game on the display backend given (a real window's, for the tests under a display).
    CFrameTestGame(const CGameSettings& settings, std::unique_ptr<CDisplayBackend> backend);
    ~CFrameTestGame();
    CFrameTestGame(const CFrameTestGame&) = delete;
    CFrameTestGame& operator=(const CFrameTestGame&) = delete;

    // DVD layout, full screen, the data discs looked for on the drives: drive D is the folder `disc`,
    // which holds the markers of discs 1 and 2 unless a test takes them away.
    static CGameSettings Settings();
    // Puts the marker of the disc into drive D, or takes it away.
    void SetDiscMarker(int number, bool present);

    // A loose data file; the install list is written again unless `install` is false (several files
    // added at once, the last of them installing).
    void Add(const std::string& name, const std::string& bytes, bool install = true);
    // A data file in the archive 0.BF on the 0-based disc, whose folder is `discFolder`.
    void AddOnDisc(const std::string& name, const std::string& bytes, int disc);
    // Writes the install list and loads it into the game's file manager.
    void Install();

    // One turn of the game task.
    void Frame();
    void Frames(int count);

    // A level "manor" (file "C:\Manor.lvl"): decor "house" with the scenes "hall" (a panorama, a
    // zone to the library at its view "shelf") and "library" (a panorama and the view "shelf"),
    // both on a cube of greys. Loaded and made current at "hall" when `enter`.
    void AddManor();
    bool EnterManor();

    CGame* operator->() { return game.get(); }
    CHeadlessDisplay& Display() { return *display.Headless(); }
    CDirectDrawSurface& BackBuffer() { return CDirectDrawWindow::BackBuffer; }
    // The back buffer's pixel.
    std::uint16_t Pixel(int x, int y);
    // The pixel of the frame presented last.
    std::uint16_t Shown(int x, int y) {
        return static_cast<std::uint16_t>(Display().LastFrame().PixelAt(x, y));
    }

    CDisplayTestScope display;
    CTempDir data;
    CTempDir disc;
    CScopedTestGame game;

private:
    struct File {
        std::string name;
        std::string bytes;
        int disc;
        // Loose files are written once; a file taken away from the folder is written again.
        bool written = false;
    };
    std::vector<File> m_files;

    void Start();
};
