/*
 * Runs the real game loop inside a test, on a virtual clock and with scripted input. The
 * constructor registers the interface and the puzzles, enters a level, opens a string table and
 * hooks the window procedure; the destructor undoes what would outlive the bench. Add,
 * AddPuzzleData and SetStrings fill the install before Start. The input setters only store values,
 * which Frame hands to the input layer's globals before the game's turn, and the helpers that play
 * or wait are all built on Frame.
 */
#include "puzzles/testing/PuzzleTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "engine/input/InputState.h"
#include "engine/input/KeyTables.h"
#include "game/core/Game.h"
#include "game/core/SaveManager.h"
#include "game/script/ScriptManager.h"
#include "host/Messages.h"
#include "host/Window.h"
#include "media/sound/Apc.h"
#include "media/sound/GameSound.h"
#include "media/sound/SoundLibrary.h"
#include "media/sound/SoundManager.h"
#include "media/sprite/SpriteBinding.h"
#include "puzzles/PuzzleRegistration.h"
#include "scene/base/Page.h"
#include "scene/effects/Fader.h"
#include "tools/puzzledata/PuzzleData.h"
#include "ui/UiRegistration.h"
#include "ui/testing/UiTestSupport.h"

namespace {

constexpr const char* kFontFace = "Times New Roman";
constexpr int kFontSizes[] = {16, 20, 30, 12, 20, 25, 37, 15};
constexpr const char* kStringFile = "Q4.bin";

// The choice of screen travels in the dvdEdition setting; all else keeps the frame test defaults.
CGameSettings BenchSettings(bool largeScreen) {
    CGameSettings settings = CFrameTestGame::Settings();
    settings.dvdEdition = largeScreen;
    return settings;
}

} // namespace

CPuzzleBench::CSoundDeviceScope::CSoundDeviceScope() {
    // Any handle serves the headless device.
    open = InitGameSound(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x77)));
    EXPECT_TRUE(open);
}

// Members are destroyed in reverse order of declaration, so the game and the sounds it holds are
// gone before the library shuts down here.
CPuzzleBench::CSoundDeviceScope::~CSoundDeviceScope() {
    GetSoundLibrary().Shutdown();
    Adpcm_ResetForTest();
}

CPuzzleBench::CPuzzleBench(bool largeScreen) : game(BenchSettings(largeScreen)) {
    RegisterUserInterface();
    RegisterPuzzles();
    EXPECT_TRUE(
        game->fontManager.Create(kFontFace, static_cast<std::uint8_t>(std::size(kFontSizes)), kFontSizes, 0));
    game.AddManor();
    EXPECT_TRUE(game.EnterManor());
    // No fade of the first frames, and none over the puzzle's pictures.
    game->fadeGuardFrames = 0;
    game->fader->SetEnabled(false);
    EXPECT_TRUE(SetStrings({}));
    // The saved games, in the install's Save folder, as the game's Create makes them.
    if (game->rootPath.empty())
        game->rootPath = game.data.Path();
    // A save manager the game already has is kept; only a missing one is made.
    if (!game->saveManager) {
        game->saveManager = std::make_unique<CSaveManager>();
        EXPECT_TRUE(game->saveManager->Create(20, 0.25f));
    }
    // The window's handle and procedure, as the game's Create gives them: a cinematic plays on the
    // handle, and its end comes back as a message that each frame's pump hands the game.
    game->hwnd = game->window.GetHandle();
    // The test on previousWndProc prevents a second hook, which would store CGame::WndProc as its
    // own predecessor.
    if (game->hwnd && !game->previousWndProc) {
        game->previousWndProc = reinterpret_cast<WNDPROC>(GetWindowLongA(game->hwnd, GWL_WNDPROC));
        SetWindowLongA(game->hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&CGame::WndProc));
    }
    // The input layer's state is global, so it is set to the bench's own start values before any
    // frame runs.
    ApplyInput();
}

CPuzzleBench::~CPuzzleBench() {
    // The old procedure goes back before the game is torn down, so that later window messages no
    // longer reach CGame::WndProc.
    if (game->hwnd && game->previousWndProc)
        SetWindowLongA(game->hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(game->previousWndProc));
    game->previousWndProc = nullptr;
    // The puzzle goes while the game and its managers still stand.
    game->StopPuzzle();
    // These globals outlive the bench: a button or key left down here would still be down for the
    // next test.
    MouseButtons = 0;
    std::fill(std::begin(KeyState), std::end(KeyState), std::uint8_t{0});
    // The sprite library counts its users, so every remaining use is released before the DLL is
    // freed.
    while (Spr_GetUseCount() > 0)
        Spr_Release();
    Spr_FreeDll();
}

void CPuzzleBench::Add(const std::string& name, const std::string& bytes, bool install) {
    game.Add(name, bytes, install);
}

void CPuzzleBench::Remove(const std::string& name) {
    std::remove((game.data / name).c_str());
}

bool CPuzzleBench::SetStrings(const std::map<std::uint32_t, std::string>& strings) {
    // Texts add up over the calls and a later text replaces an earlier one of the same id. The
    // whole table is then written and opened again, so strings of puzzle data added before stay
    // available.
    for (const auto& [id, text] : strings)
        m_strings[id] = text;
    // Id 1 stands for unknown ids, the quick save's title among them.
    m_strings.emplace(1, "Belvarenne");
    Add(kStringFile, UiStringFile(m_strings));
    return game->stringManager.Create(UiDataPath(kStringFile).c_str());
}

bool CPuzzleBench::AddPuzzleData(const char* name, const std::map<std::uint32_t, std::string>& strings) {
    const PuzzleDataTable* table = FindPuzzleDataTable(name ? name : "");
    if (!table)
        return false;
    // A table's files are the same for every test: made once in the process.
    static std::map<std::string, std::vector<PuzzleDataFile>> made;
    // Only a successful build is cached; a failed one reports its error and is tried again by the
    // next call.
    auto found = made.find(table->name);
    if (found == made.end()) {
        std::vector<PuzzleDataFile> files;
        std::string error;
        if (!BuildPuzzleData(*table, &files, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        found = made.emplace(table->name, std::move(files)).first;
    }
    // The string file added below writes the install list.
    for (const PuzzleDataFile& file : found->second)
        Add(file.name, file.bytes, false);
    // The caller's strings are laid over the table's, so a test can replace a single text by its
    // id.
    std::map<std::uint32_t, std::string> all = table->strings;
    for (const auto& [id, text] : strings)
        all[id] = text;
    return SetStrings(all);
}

bool CPuzzleBench::Start(const char* name) {
    if (Puzzle())
        game->StopPuzzle();
    game->StartPuzzle(name);
    Frame();
    // Both parts are needed: a request still pending means the game has not taken it up, and a
    // request taken up without a page means the puzzle was unknown or failed to start.
    return !game->puzzleRequested && Puzzle() != nullptr;
}

CPage* CPuzzleBench::Puzzle() {
    return game->puzzle.get();
}

void CPuzzleBench::MoveMouse(int x, int y) {
    m_mouseX = x;
    m_mouseY = y;
}

void CPuzzleBench::SetButton(bool down) {
    m_button = down;
}

void CPuzzleBench::SetEscape(bool down) {
    m_escape = down;
}

void CPuzzleBench::ApplyInput() {
    MouseX = m_mouseX;
    MouseY = m_mouseY;
    MouseButtons = m_button ? 1u : 0u;
    // The Escape key's code is looked up through the game's own button table, and the range test
    // keeps an unmapped key from indexing outside KeyState.
    const std::int32_t escape = KeyIdToCode(CInputState::kButtonKeyIds[CInputState::kButtonEscape]);
    if (escape >= 0 && escape < kKeyStateSize)
        KeyState[escape] = m_escape ? 0x80 : 0;
}

void CPuzzleBench::Frame(int ms) {
    // The clock moves first, so the messages and the game's turn both see the new time; a negative
    // step counts as zero. The input is applied after the pump, so nothing handled there can
    // replace it before the game reads it.
    clock.AdvanceMs(static_cast<std::uint64_t>(std::max(ms, 0)));
    // The window's messages first, as the program's loop takes them before each turn of the game.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    ApplyInput();
    game.Frame();
}

void CPuzzleBench::Wait(int ms, int frameMs) {
    // A frame of at least 1 ms guarantees that the loop ends. Wait(100, 40) runs frames of 40, 40
    // and 20 ms.
    frameMs = std::max(frameMs, 1);
    while (ms > 0) {
        const int step = std::min(ms, frameMs);
        Frame(step);
        ms -= step;
    }
}

void CPuzzleBench::Click(int x, int y, int frameMs) {
    MoveMouse(x, y);
    SetButton(true);
    Frame(frameMs);
    SetButton(false);
    Frame(frameMs);
}

void CPuzzleBench::Carry(int fromX, int fromY, int toX, int toY, int frameMs) {
    Click(fromX, fromY, frameMs);
    // Over a few frames, so that the carried item follows the mouse on its way.
    constexpr int kSteps = 4;
    for (int i = 1; i <= kSteps; ++i) {
        // Multiplying before dividing keeps the integer steps even: from 0 to 100 the mouse stops
        // at 25, 50, 75 and 100. The button is up on the way, since the first Click has already
        // released it.
        MoveMouse(fromX + (toX - fromX) * i / kSteps, fromY + (toY - fromY) * i / kSteps);
        Frame(frameMs);
    }
    Click(toX, toY, frameMs);
}

void CPuzzleBench::PressEscape(int frameMs) {
    SetEscape(true);
    Frame(frameMs);
    SetEscape(false);
    Frame(frameMs);
}

bool CPuzzleBench::RunUntil(const std::function<bool()>& done, int maxMs, int frameMs) {
    frameMs = std::max(frameMs, 1);
    // The condition is tested before each frame, so one that already holds costs no frame. With
    // 200 and 50 it is tested at 0, 50, 100, 150 and 200 ms, and once more after the last frame.
    for (int spent = 0; spent <= maxMs; spent += frameMs) {
        if (done())
            return true;
        Frame(frameMs);
    }
    return done();
}

CSoundManager* CPuzzleBench::Sounds() {
    CPage* page = Puzzle();
    return page ? page->GetSoundManager() : nullptr;
}

bool CPuzzleBench::HasSound(const char* name) {
    CSoundManager* sounds = Sounds();
    return sounds && sounds->HasSound(name);
}

float CPuzzleBench::Number(const char* name) {
    float value = 0;
    GetScriptGlobalNumber(name, value);
    return value;
}

bool CPuzzleBench::Bool(const char* name) {
    bool value = false;
    GetScriptGlobalBool(name, value);
    return value;
}

std::string CPuzzleBench::Text(const char* name) {
    std::string value;
    GetScriptGlobalString(name, value);
    return value;
}

void CPuzzleBench::SetNumber(const char* name, float value) {
    SetScriptGlobalNumber(name, value);
}

void CPuzzleBench::SetBool(const char* name, bool value) {
    SetScriptGlobalBool(name, value);
}

void CPuzzleBench::SetText(const char* name, const char* value) {
    SetScriptGlobalString(name, value);
}

bool CPuzzleBench::QuickSaveReadBack() {
    CSaveManager* saves = game->saveManager.get();
    if (!saves)
        return false;
    if (!saves->SaveGameSav(0, 0))
        return false;
    // The globals are overwritten between saving and restoring, so a right value afterwards can
    // only have come from the save and not from a global that was never touched.
    for (const auto& [name, type] : saves->GetVariables()) {
        if (type == CSaveManager::kTypeString)
            SetScriptGlobalString(name.c_str(), "");
        else
            SetScriptGlobalNumber(name.c_str(), -12345.0f);
    }
    return saves->RestaureGameSav(0);
}
