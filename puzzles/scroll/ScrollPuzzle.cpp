/*
 * Scrolls a long text upwards between two black bands, either a game text with music or the
 * credits from a file without it. MakeScrollPuzzle chooses between them from the script globals
 * and calls Create or CreateCredits, which share the same items, clock and cursor flag. Update
 * moves the text by a fixed step per call, and Draw paints the layers and ends the page once the
 * text has passed. Destroy gives the cursor back and releases everything, also after a start that
 * failed halfway.
 */
#include "puzzles/scroll/ScrollPuzzle.h"

#include <vector>

#include "engine/image/Color.h"
#include "engine/image/ImageRect.h"
#include "engine/platform/DebugLog.h"
#include "game/core/Game.h"
#include "game/core/InputState.h"
#include "game/script/ScriptManager.h"
#include "host/FloatToInt.h"
#include "puzzles/PageSounds.h"

namespace {

constexpr float kPageVolume = 100.0f;
constexpr std::uint32_t kMusicVolume = 100;
constexpr int kTextFont = 1;
constexpr std::uint32_t kTextColour = 0xFFFFFF80;
constexpr int kCreditsFont = 0;
constexpr std::uint32_t kCreditsColour = 0xFFFFC34D;
constexpr std::uint32_t kBlack = 0xFF000000;
// The bands that hide the text outside its window, both edges inside.
constexpr int kTopBandBottom = 80;
// The text window spans rows 80 to 399. Each band takes one of those edge rows, which leaves rows
// 81 to 398 visible.
constexpr int kBottomBandTop = 399;
constexpr int kBandsRight = 639;
constexpr int kBottomBandBottom = 479;

constexpr const char* kCreditsFile = "Data\\Puzzle\\Scroll\\Credits.txt";
constexpr const char* kCreditsBackground = "Data\\Puzzle\\Scroll\\FondCredits.jpg";
constexpr int kFirstScroll = 946;
constexpr const char* kTooLargeLine = "Erreur ( CScrollPuzzle \\ CreateCredits ) : Fichier trop grand : ";

struct ScrollChoice {
    const char* background;
    const char* music;
};

constexpr const char* kMusic = "Data\\Puzzle\\Scroll\\Sc_Music.APC";
constexpr const char* kOver = "Data\\Puzzle\\Scroll\\Sc_Over.apc";

// "CurScroll" 946 to 959.
constexpr ScrollChoice kScrolls[] = {
    {"Data\\Puzzle\\Scroll\\Sc_01_Bk.jpg", kMusic}, {"Data\\Puzzle\\Scroll\\Sc_07_Bk.jpg", kOver},
    {"Data\\Puzzle\\Scroll\\Sc_02_Bk.jpg", kMusic}, {"Data\\Puzzle\\Scroll\\Sc_10_Bk.jpg", kOver},
    {"Data\\Puzzle\\Scroll\\Sc_03_Bk.jpg", kMusic}, {"Data\\Puzzle\\Scroll\\Sc_09_Bk.jpg", kOver},
    {"Data\\Puzzle\\Scroll\\Sc_03_Bk.jpg", kMusic}, {"Data\\Puzzle\\Scroll\\Sc_04_Bk.jpg", kMusic},
    {"Data\\Puzzle\\Scroll\\Sc_12_Bk.jpg", kMusic}, {"Data\\Puzzle\\Scroll\\Sc_08_Bk.jpg", kOver},
    {"Data\\Puzzle\\Scroll\\Sc_13_Bk.jpg", kMusic}, {"Data\\Puzzle\\Scroll\\Sc_11_Bk.jpg", kOver},
    {"Data\\Puzzle\\Scroll\\Sc_05_Bk.jpg", kMusic}, {"Data\\Puzzle\\Scroll\\Sc_06_Bk.jpg", kMusic},
};
// Taken from the table, so the range check in MakeScrollPuzzle follows when rows are added. A
// row's place is its number less kFirstScroll, so rows must not be reordered.
constexpr int kScrollCount = static_cast<int>(sizeof kScrolls / sizeof kScrolls[0]);

std::string DataFile(const char* name) {
    return std::string(CScrollPuzzle::kFolder) + name;
}

// Opaque black over the rectangle, clamped to the screen.
void FillBlack(CDirectDrawSurface* surface, bool locked, const CImageRect& rect) {
    const CColor black(kBlack);
    GetGame()->FillRect(rect, &black, surface, locked);
}

} // namespace

CScrollPuzzle::~CScrollPuzzle() {
    Destroy();
}

bool CScrollPuzzle::Create(const char* backgroundFile, std::uint32_t stringId, const char* music) {
    CGame* game = GetGame();
    // Saved before the first step that can fail, so that Destroy restores the right state
    // whichever step returns false.
    savedCursor = game->input.cursorVisible ? 1 : 0;
    cursorSaved = true;
    credits = 0;
    if (!Init(kTextPageName, nullptr, kPageVolume))
        return false;
    if (!StartPageMusic(game, sounds, m_soundManager, soundsRegistered, music, kMusicVolume))
        return false;
    CDirectDrawWindow* window = game->GetWindow();
    if (!background.CreateAt("BackGround", backgroundFile, window, 0, kWindowY))
        return false;
    const std::uint32_t colour = kTextColour;
    if (!text.CreateById("Scrool", stringId, kTextFont, window, kWindowX, kWindowY, kWindowWidth,
                         kWindowHeight, &colour))
        return false;
    if (!CreateFades("Sc_Up.SPR", "Sc_Down.SPR"))
        return false;
    // -1 marks a clock that has not started; the first Update replaces it with the current time.
    pageClock = -1;
    return true;
}

bool CScrollPuzzle::CreateCredits(const char* textFile, const char* backgroundFile) {
    CGame* game = GetGame();
    savedCursor = game->input.cursorVisible ? 1 : 0;
    cursorSaved = true;
    credits = 1;
    if (!Init(kCreditsPageName, nullptr, kPageVolume))
        return false;
    // An unreadable file gives an empty text and does not fail the page, which then runs until the
    // empty window has scrolled by.
    const std::string creditsText = ReadCreditsText(textFile);
    CDirectDrawWindow* window = game->GetWindow();
    if (!background.CreateAt("BackGround", backgroundFile, window, 0, kWindowY))
        return false;
    const std::uint32_t colour = kCreditsColour;
    if (!text.Create("Scrool", creditsText.c_str(), kCreditsFont, window, kWindowX, kWindowY, kWindowWidth,
                     kWindowHeight, &colour))
        return false;
    if (!CreateFades("SC_Up.SPR", "SC_Down.SPR"))
        return false;
    pageClock = -1;
    return true;
}

bool CScrollPuzzle::CreateFades(const char* upFile, const char* downFile) {
    CDirectDrawWindow* window = GetGame()->GetWindow();
    return fadeUp.Create("FadeUp", DataFile(upFile).c_str(), -1, window, 0, kWindowY, true) &&
           fadeDown.Create("FadeDown", DataFile(downFile).c_str(), -1, window, 0, kFadeDownY, true);
}

void CScrollPuzzle::Destroy() {
    CGame* game = GetGame();
    // cursorSaved is cleared after the first restore, so a second Destroy, such as the
    // destructor's after an explicit call, doesn't change the cursor again.
    if (cursorSaved && game)
        game->ShowCursor(savedCursor != 0);
    cursorSaved = false;
    background.Destroy();
    text.Destroy();
    fadeDown.Destroy();
    fadeUp.Destroy();
    ReleasePageSounds(game, sounds, m_soundManager, soundsRegistered);
}

void CScrollPuzzle::Update(int timeMs) {
    // If the first call comes at 1000, the clock goes to 1080, and the next call makes it 1160
    // whatever timeMs says. The menu and the sounds below still get the real time.
    if (pageClock == -1)
        pageClock = timeMs;
    pageClock += kFrameMs;
    CGame* game = GetGame();
    if (IGameMenu* menu = game->GetMenuPtr())
        menu->Update(timeMs);
    if (sounds)
        sounds->Update(timeMs);
    text.Update(pageClock);
}

void CScrollPuzzle::Draw(CDirectDrawSurface* surface, bool locked) {
    CImageRect all;
    all.Set(0, 0, GetScreenWidth() - 1, GetScreenHeight() - 1);
    // The order matters: black clears the screen, the picture and the text go over it, the bands
    // then cover the text lines that stick out of the window, and the fades come last so the bands
    // don't hide them.
    FillBlack(surface, locked, all);
    background.Draw(surface, locked);
    text.Draw(surface, locked);
    CImageRect band;
    FillBlack(surface, locked, band.Set(0, 0, kBandsRight, kTopBandBottom));
    FillBlack(surface, locked, band.Set(0, kBottomBandTop, kBandsRight, kBottomBandBottom));
    fadeUp.Draw(surface, locked);
    fadeDown.Draw(surface, locked);

    // The text has to rise by its own height plus the window's before it is gone: 200 pixels of
    // text end at an offset of 520, and an empty text at 320.
    if (text.GetScrollOffset() >= text.GetTextHeight() + kWindowHeight)
        SetFinished();
    if (credits) {
        bool down = false;
        bool wasDown = false;
        // Escape is read for the credits alone; a long text ignores it and runs to its end.
        GetInputButton(CInputState::kButtonEscape, down, wasDown);
        if (down && !wasDown)
            SetFinished();
    }
}

std::string ReadCreditsText(const char* file) {
    CFileManager& files = GetGame()->fileManager;
    int handle = 0;
    std::string result;
    if (!files.Open(&handle, file, "rt")) {
        files.Close(handle);
        return result;
    }
    const std::int64_t size = files.GetSize(handle);
    // The limit itself is allowed. Zero or a negative size matches neither branch and leaves the
    // result empty.
    if (size > CScrollPuzzle::kMaxCreditsBytes) {
        const std::string line = std::string(kTooLargeLine) + file;
        DebugLogWrite(line.c_str());
    } else if (size > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(size));
        std::size_t got = 0;
        // Text mode can deliver fewer bytes than the size, since each CR LF shrinks to LF: a
        // 6-byte file with one such pair yields 5. The loop therefore stops at a read of 0, and
        // only the bytes that arrived are kept.
        while (got < buffer.size()) {
            const std::size_t read = files.Read(handle, buffer.data() + got, buffer.size() - got);
            if (read == 0)
                break;
            got += read;
        }
        result.assign(buffer.data(), got);
    }
    files.Close(handle);
    return result;
}

std::unique_ptr<CPage> MakeScrollPuzzle() {
    bool showCredits = false;
    GetScriptGlobalBool("bCredit", showCredits);
    // Cleared before anything is built, so the next start goes to the long texts even if the
    // credits fail to open.
    SetScriptGlobalBool("bCredit", false);
    auto page = std::make_unique<CScrollPuzzle>();
    if (showCredits)
        return page->CreateCredits(kCreditsFile, kCreditsBackground) ? std::move(page) : nullptr;
    float number = 0.0f;
    GetScriptGlobalNumber("CurScroll", number);
    const int id = FloatToInt32(number);
    // Guards the table index below. Number 949 is accepted and gives index 3, the picture
    // Sc_10_Bk.jpg with kOver.
    if (id < kFirstScroll || id >= kFirstScroll + kScrollCount)
        return nullptr;
    const ScrollChoice& choice = kScrolls[id - kFirstScroll];
    if (!page->Create(choice.background, static_cast<std::uint32_t>(id), choice.music))
        return nullptr;
    return page;
}
