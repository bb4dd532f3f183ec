// The soak: the demo played headless on the virtual clock for a number of game hours, with the user
// interface and the puzzles registered as in the game program, by a player who moves the mouse,
// clicks, presses keys, switches the window with Alt+Enter, goes between the hall and the tower
// (through the door's cinematic when a click finds the door), saves and loads, and now and then uses
// the interface bar (the hall's question answered, the inventory's key taken and put back) and goes
// through the menu it opens (the option page's slider, the save page's save and load, the quit
// answered with Cancel, back to the game). It checks that the game neither crashes nor hangs, that
// memory stays flat after a warm-up (resident size and the allocator's live bytes, sampled every game
// minute, never while a cinematic plays), that no file, surface, sound buffer or script outlives the
// game, and that every save written loads back with the values it was written with.
//
// The test command plays two and a half game minutes in frames of 100 ms (half a minute of real time
// in the sanitized build); scripts/soak HOURS plays longer at 50 frames a second. Settings come from
// the environment: BELV_SOAK_HOURS (game hours, default 0.04), BELV_SOAK_STEP_MS (game milliseconds
// a frame, default 100), BELV_SOAK_SEED (the player's random seed, default 53), BELV_SOAK_REPORT (a
// file that receives one line of figures per game minute), BELV_SOAK_HANG_SECONDS (real seconds
// without a frame that count as a hang, default 120).
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/display/testing/DisplayTestSupport.h"
#include "engine/input/InputState.h"
#include "engine/platform/Task.h"
#include "game/core/Game.h"
#include "game/core/GameMain.h"
#include "game/core/SaveManager.h"
#include "game/core/testing/GameTestSupport.h"
#include "game/script/ScriptManager.h"
#include "host/DirectDraw.h"
#include "host/DirectInput.h"
#include "host/DirectSound.h"
#include "host/Messages.h"
#include "host/WinMM.h"
#include "host/testing/HostTestSupport.h"
#include "lua32/LuaApi.h"
#include "media/sound/Apc.h"
#include "media/sound/SoundLibrary.h"
#include "media/sprite/SpriteBinding.h"
#include "puzzles/PuzzleRegistration.h"
#include "ui/UiRegistration.h"
#include "ui/interface/Interface.h"
#include "ui/items/ButtonItem.h"
#include "ui/items/SliderItem.h"
#include "ui/items/SpriteItem.h"
#include "ui/menu/Menu.h"
#include "ui/menu/MenuPage.h"
#include "ui/menu/MessageBox.h"
#include "ui/testing/UiTestSupport.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

double EnvNumber(const char* name, double fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end && *end == '\0' && value > 0 ? value : fallback;
}

// What the game holds that must not pile up: files, surfaces, sound buffers, scripts, sprite
// library uses.
struct Holdings {
    std::size_t files = 0;
    std::size_t descriptors = 0;
    std::size_t surfaces = 0;
    std::size_t soundBuffers = 0;
    std::size_t scripts = 0;
    int sprites = 0;

    auto Tie() const { return std::tie(files, descriptors, surfaces, soundBuffers, scripts, sprites); }
    bool operator==(const Holdings& o) const { return Tie() == o.Tie(); }
    bool AtMost(const Holdings& o) const {
        return files <= o.files && descriptors <= o.descriptors && surfaces <= o.surfaces &&
               soundBuffers <= o.soundBuffers && scripts <= o.scripts && sprites <= o.sprites;
    }
    Holdings Min(const Holdings& o) const {
        return {std::min(files, o.files),       std::min(descriptors, o.descriptors),
                std::min(surfaces, o.surfaces), std::min(soundBuffers, o.soundBuffers),
                std::min(scripts, o.scripts),   std::min(sprites, o.sprites)};
    }
    Holdings Max(const Holdings& o) const {
        return {std::max(files, o.files),       std::max(descriptors, o.descriptors),
                std::max(surfaces, o.surfaces), std::max(soundBuffers, o.soundBuffers),
                std::max(scripts, o.scripts),   std::max(sprites, o.sprites)};
    }
    std::string Text() const {
        char text[200];
        std::snprintf(text, sizeof text,
                      "files %zu fds %zu surfaces %zu sound buffers %zu scripts %zu sprites %d", files,
                      descriptors, surfaces, soundBuffers, scripts, sprites);
        return text;
    }
};

std::size_t DescriptorsBelow(const std::string& folder) {
    std::size_t count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link;
        const fs::path target = fs::read_symlink(entry.path(), link);
        count += !link && target.string().rfind(folder, 0) == 0;
    }
    return count;
}

Holdings Held(const std::string& root, CGame* game) {
    Holdings h;
    h.descriptors = DescriptorsBelow(root);
    h.surfaces = HostLiveSurfaces();
    h.soundBuffers = HostLiveSoundBuffers();
    h.sprites = Spr_GetUseCount();
    if (game) {
        h.files = game->fileManager.GetOpenFileCount();
        h.scripts = game->scriptManager.GetScriptCount();
    }
    return h;
}

std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

struct Sample {
    int minute = 0;
    std::size_t resident = 0;
    std::size_t live = 0;
    // A cinematic has played before this sample (none plays while a sample is taken).
    bool afterCinematic = false;
    Holdings held;
    std::string level;
    std::string state;
};

// The registered globals of the demo, as a save holds them.
struct SavedValues {
    std::string level;
    float clicks = 0;
};

// What the save page saved: the place shown (level and scene) and the clicks.
struct SavedPlace {
    std::string place;
    float clicks = 0;
};

SavedValues CurrentValues() {
    SavedValues v;
    GetScriptGlobalString("DemoLevel", v.level);
    GetScriptGlobalNumber("DemoClicks", v.clicks);
    return v;
}

std::string Text(const char* s) {
    return s ? s : "";
}

CInterface* Bar() {
    return dynamic_cast<CInterface*>(GetGame()->interfaceBar.get());
}

bool QuestionShown() {
    CInterface* bar = Bar();
    return bar && bar->IsQuestionShown();
}

// The level and the scene shown in it ("Hall/Door"): the scenes of a level hold their own animations.
std::string Place(CGame* game) {
    const std::string scene = Text(game->GetCurSceneName());
    return Text(game->GetCurLevelName()) + (scene.empty() ? "" : "/" + scene);
}

// Where the player stands: the level and its scene, a line or question on the bar (its voice holds a
// file), the page, menu page or message box over it, the window's mode (the window holds a surface
// more than the full screen does).
std::string State(CGame* game) {
    std::string state = Place(game);
    if (CInterface* bar = Bar()) {
        if (bar->IsQuestionShown())
            state += " question";
        else if (bar->IsDialoguePlaying())
            state += " line";
    }
    if (game->puzzle)
        state += " page " + game->puzzle->GetName();
    if (game->GetMenuPtr())
        state += " menu " + UiMenuPage();
    if (game->messageBox)
        state += " box";
    if (!game->fullScreen)
        state += " window";
    return state;
}

// The dialogue ids on the bar's lines, each marked '?' when the dialogue table lacks it.
std::string LineIds(const CInterface& bar) {
    std::string text;
    for (int i = 0; i < CInterface::kAnswerLineCount; ++i) {
        const CAnswerLine& line = bar.GetLine(i);
        text += " " + std::to_string(line.dialogId) + (line.kind == CInterface::kKindAnswer ? "a" : "") +
                (GetGame()->dialogManager.GetDialog(static_cast<std::uint32_t>(line.dialogId)) ? "" : "?");
    }
    return text;
}

CMessageBox* Box() {
    return dynamic_cast<CMessageBox*>(GetGame()->messageBox.get());
}

template <class Item>
std::pair<int, int> Centre(const Item& item) {
    return {item.GetX() + item.GetWidth() / 2, item.GetY() + item.GetHeight() / 2};
}

// Aborts the process when the player's turn has not come for this long: the game hangs.
class CWatchdog {
public:
    explicit CWatchdog(int seconds) : m_seconds(seconds), m_thread([this] { Watch(); }) {}
    ~CWatchdog() {
        m_stop = true;
        m_thread.join();
    }
    void Beat() { m_last = Now(); }

private:
    static std::int64_t Now() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void Watch() {
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (Now() - m_last > static_cast<std::int64_t>(m_seconds) * 1000) {
                std::fprintf(stderr, "soak: the game hung: no frame for %d s\n", m_seconds);
                std::abort();
            }
        }
    }
    int m_seconds;
    std::atomic<bool> m_stop{false};
    std::atomic<std::int64_t> m_last{Now()};
    std::thread m_thread;
};

class CSoakPlayer {
public:
    CSoakPlayer(CHeadlessDisplay* display, const std::string& root, double hours, int stepMs, unsigned seed,
                CWatchdog& watchdog)
        : m_display(display), m_root(root), m_stepMs(stepMs), m_random(seed), m_watchdog(watchdog) {
        m_totalTurns = static_cast<std::int64_t>(hours * 3600.0 * 1000.0 / stepMs);
        m_turnsPerMinute = std::max(1, 60'000 / stepMs);
    }

    void Tick();

    std::vector<Sample> samples;
    // The least each state held in each half of the run (first, second), noted every game second.
    std::map<std::string, std::pair<std::optional<Holdings>, std::optional<Holdings>>> floors;
    std::vector<std::string> failures;
    std::map<std::uint32_t, SavedValues> saves;
    int savesWritten = 0;
    int loadsChecked = 0;
    int levelChanges = 0;
    int clicks = 0;
    int keys = 0;
    int switches = 0;
    int cinematics = 0;
    int puzzlePages = 0;
    // The bar and the menu.
    int answers = 0;
    int itemMoves = 0;
    int menuVisits = 0;
    int unaskedMenus = 0;
    int sliderDrags = 0;
    int pageSaves = 0;
    int cancels = 0;
    std::int64_t turns = 0;
    bool finished = false;

private:
    int Chance(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    int Between(int a, int b) { return std::uniform_int_distribution<int>(a, b)(m_random); }
    void Fail(const std::string& what) {
        if (failures.size() < 50)
            failures.push_back("game minute " + std::to_string(turns / m_turnsPerMinute) + ": " + what);
    }
    void Play(CGame* game);
    void MoveBetweenLevels(CGame* game);
    void Save(CGame* game);
    bool LoadBack(CGame* game, std::uint32_t slot);
    // The bar and the menu: a visit is a list of steps played one per turn, each until it says it is
    // done; a step may add the steps that follow it.
    using Where = std::function<std::pair<int, int>()>;
    using Check = std::function<bool()>;
    struct Step {
        std::string name;
        std::function<bool()> run;
    };
    void OpenMenu(CGame* game);
    void VisitBar();
    void VisitMenu();
    void VisitPuzzleBase();
    void RunVisit(CGame* game);
    void EndVisit();
    void AddStep(const std::string& name, std::function<bool()> run) {
        m_more.push_back({name, std::move(run)});
    }
    void AddWait(const std::string& name, Check ready);
    bool Reach(const Where& where, int& at);
    void AddClick(const std::string& name, Where where, Check done);
    void AddDrag(const std::string& name, Where where, int dy);
    void AddPageClick(const char* item, const char* page);
    void AddReturns(int most);
    int Turns(int ms) const { return std::max(1, ms / m_stepMs); }
    void ReleaseButtons();
    void TakeSample(CGame* game);
    void NoteFloor(CGame* game);
    void Finish(CGame* game);

    CHeadlessDisplay* m_display;
    std::string m_root;
    int m_stepMs;
    std::mt19937 m_random;
    CWatchdog& m_watchdog;
    std::int64_t m_totalTurns = 0;
    int m_turnsPerMinute = 1;
    int m_presents = 0;
    bool m_started = false;
    bool m_cinematic = false;
    bool m_sampleDue = false;
    int m_release = 0;
    int m_altRelease = 0;
    std::int64_t m_levelTurns = 0;
    std::int64_t m_levelDue = 0;
    std::string m_level;
    int m_rightRelease = 0;
    std::int64_t m_puzzleTurns = 0;
    std::int64_t m_puzzleDue = 0;
    std::int64_t m_visitDue = 0;
    bool m_visiting = false;
    std::vector<Step> m_visit;
    std::vector<Step> m_more;
    std::size_t m_visitStep = 0;
    int m_stepTurns = 0;
    SavedPlace m_pageSaved;
};

CSoakPlayer* gSoak = nullptr;

void SoakTick(CTask&) {
    gSoak->Tick();
}

void CSoakPlayer::Tick() {
    m_watchdog.Beat();
    HostAdvanceClockAndTimers(static_cast<std::uint64_t>(m_stepMs) * 1000);
    if (finished)
        return;
    CGame* game = GetGame();
    // The player starts once the main script has shown the first level.
    if (!m_started) {
        if (Text(game->GetCurLevelName()).empty())
            return;
        m_started = true;
        m_level = Text(game->GetCurLevelName());
        m_levelDue = Between(20, 60) * 1000 / m_stepMs;
        m_visitDue = Between(30, 60) * 1000 / m_stepMs;
    }
    ++turns;
    // The hall's door plays the cinematic of the climb when a click finds it.
    if (game->videoPlaying && !m_cinematic)
        ++cinematics;
    m_cinematic = game->videoPlaying;
    Play(game);
    // A cinematic holds its file and stream while it plays: the minute's figures wait for its end.
    if (turns % m_turnsPerMinute == 0)
        m_sampleDue = true;
    if (m_sampleDue && !game->videoPlaying) {
        m_sampleDue = false;
        TakeSample(game);
    }
    if (turns % Turns(1000) == 0 && !game->videoPlaying)
        NoteFloor(game);
    if (turns >= m_totalTurns)
        Finish(game);
}

void CSoakPlayer::Play(CGame* game) {
    // The demo's tower ends the visit a moment after its bell: here it waits until the player leaves.
    lua_dostring("if TOWER then TOWER.stay = 1e9 end");

    // While the player is in the bar or the menu nothing else is done.
    OpenMenu(game);
    if (m_visiting)
        return;

    // A button held down is let go a few frames later.
    if (m_release > 0 && --m_release == 0)
        m_display->QueueMouseButton(0, false);
    if (m_altRelease > 0 && --m_altRelease == 0)
        m_display->QueueKey(DIK_LMENU, false);

    // The mouse: mostly small moves, sometimes a long one towards an edge, where the view turns.
    if (Chance(3) == 0)
        m_display->QueueMouseMove(Between(-30, 30), Between(-20, 20));
    if (Chance(200) == 0)
        m_display->QueueMouseMove(Between(-900, 900), Between(-700, 700));
    if (m_rightRelease > 0 && --m_rightRelease == 0)
        m_display->QueueMouseButton(1, false);
    if (m_release == 0 && m_rightRelease == 0 && Chance(120) == 0) {
        if (Chance(4) == 0) {
            m_display->QueueMouseButton(1, true);
            m_rightRelease = Between(1, 6);
        } else {
            m_display->QueueMouseButton(0, true);
            m_release = Between(1, 6);
        }
        ++clicks;
    }
    // Keys, none with Alt (Alt+F4 quits).
    if (m_altRelease == 0 && Chance(250) == 0) {
        static const BYTE kKeys[] = {DIK_ESCAPE, DIK_RETURN,  0x39 /*space*/, 0x0F /*tab*/, 0x10, 0x1E,
                                     0x2C,       0x3B /*F1*/, 0x3F /*F5*/,    0x43 /*F9*/,  0xC8, 0xD0};
        m_display->QueueKeyStroke(kKeys[Chance(static_cast<int>(sizeof kKeys))]);
        ++keys;
    }
    // Alt+Enter about every game minute: the window changes mode and its surfaces are new.
    if (m_altRelease == 0 && Chance(m_turnsPerMinute) == 0) {
        m_display->QueueKey(DIK_LMENU, true);
        m_display->QueueKeyStroke(DIK_RETURN);
        m_altRelease = 2;
        ++switches;
    }
    // A save about every twenty game seconds, the quick slot or one of the twenty, loaded back at once;
    // not while a question covers the bar, whose exit leads to the save page.
    if (Chance(std::max(1, m_turnsPerMinute / 3)) == 0 && !QuestionShown())
        Save(game);
    // A puzzle page that a click in the puzzle room started holds the screen, and the bar with it,
    // until it is solved, which random clicks seldom do: after a stay it ends as a solved page does,
    // and the room comes back. No level changes under a page.
    if (game->puzzle || game->puzzleRequested) {
        if (!game->puzzle)
            return;
        if (m_puzzleTurns == 0) {
            m_puzzleDue = Between(20, 60) * 1000 / m_stepMs;
            ++puzzlePages;
        }
        if (++m_puzzleTurns >= m_puzzleDue && !game->puzzle->IsFinished()) {
            // A solved page has closed what it said on the bar (the garden's questions and lines end
            // before its last cinematic), so the page's dialogue is closed with it.
            CInterface* bar = Bar();
            if (bar && (bar->IsQuestionShown() || bar->IsDialoguePlaying()))
                bar->StopDialog();
            game->puzzle->SetFinished();
        }
        return;
    }
    m_puzzleTurns = 0;
    MoveBetweenLevels(game);
}

// Between the hall and the tower as the demo's own scripts go: the tower by the hall's door, the
// hall again by the main script's DemoOpen. The levels left behind are let go a little later.
void CSoakPlayer::MoveBetweenLevels(CGame* game) {
    const std::string level = Text(game->GetCurLevelName());
    if (level != m_level) {
        m_level = level;
        m_levelTurns = 0;
        m_levelDue = Between(20, 90) * 1000 / m_stepMs;
        ++levelChanges;
    }
    if (level.empty())
        return;
    ++m_levelTurns;
    // The levels left behind, the puzzle room too when a click led there, are let go, one a frame (the
    // game destroys one level asked for a frame).
    static const char* const kLevels[] = {"Hall", "Tower", "Puzzles"};
    const std::int64_t letGo = m_levelTurns - 5 * 1000 / m_stepMs;
    if (letGo >= 0 && letGo < 3 && level != kLevels[letGo])
        lua_dostring(("DestroyLevel(\"" + std::string(kLevels[letGo]) + "\")").c_str());
    if (m_levelTurns != m_levelDue)
        return;
    // A question shown keeps the player where it was asked (the zones under it are deaf): later.
    if (QuestionShown()) {
        m_levelDue = m_levelTurns + Turns(5000);
        return;
    }
    if (level == "Hall")
        lua_dostring("if LoadLevel(\"Data\\\\Level\\\\Tower.lvl\") == 0 then DemoLevel = \"Tower\" "
                     "SetStateLevel(\"Tower\", \"Tower\", \"Top\", \"South\") end");
    else
        lua_dostring("DemoOpen(\"Hall\")");
}

void CSoakPlayer::Save(CGame* game) {
    CSaveManager* manager = game->saveManager.get();
    if (!manager) {
        Fail("the game has no save manager");
        return;
    }
    const std::uint32_t slot = Chance(3) == 0 ? 0u : static_cast<std::uint32_t>(Between(1, 20));
    // The quick slot's title is string 0, as the script's quick save has it; the others string 1.
    manager->UpdateGameSav();
    if (!manager->SaveGameSav(slot, slot == 0 ? 0 : 1)) {
        Fail("save to slot " + std::to_string(slot) + " failed");
        return;
    }
    ++savesWritten;
    saves[slot] = CurrentValues();
    LoadBack(game, slot);
}

// Restores the slot with the globals changed beforehand: they must come back as they were saved.
// The game's own values are put back afterwards.
bool CSoakPlayer::LoadBack(CGame* game, std::uint32_t slot) {
    const SavedValues now = CurrentValues();
    SetScriptGlobalString("DemoLevel", "?");
    SetScriptGlobalNumber("DemoClicks", -1);
    const bool restored = game->saveManager->RestaureGameSav(slot);
    const SavedValues back = CurrentValues();
    SetScriptGlobalString("DemoLevel", now.level.c_str());
    SetScriptGlobalNumber("DemoClicks", now.clicks);
    ++loadsChecked;
    const SavedValues& saved = saves[slot];
    if (!restored)
        Fail("slot " + std::to_string(slot) + " did not load back");
    else if (back.level != saved.level || back.clicks != saved.clicks)
        Fail("slot " + std::to_string(slot) + " loaded " + back.level + "/" + std::to_string(back.clicks) +
             ", saved " + saved.level + "/" + std::to_string(saved.clicks));
    return restored;
}

// About every couple of game minutes the player turns to the interface bar: the hall's question asked
// again and answered, the inventory's key taken from its cell and put in another, then the bar's exit,
// which opens the menu. A menu that a random click opened is gone through the same way, from its main
// page: the bar's document button opens it at the documentary base, whose return leads there. In the
// menu: the option page with a slider dragged, the save page's save to slot 1 loaded back through the
// page (the place and the clicks come back as saved), the quit answered with Cancel, and Continue
// back to the game. A random click on a puzzle page's document icon opens the base over the page:
// its return gives the page back.
void CSoakPlayer::OpenMenu(CGame* game) {
    if (!m_visiting) {
        // A menu let go stays until the end of its frame.
        CPage* menu = game->GetMenuPtr();
        if (menu && !menu->IsFinished()) {
            ++unaskedMenus;
            ReleaseButtons();
            m_visiting = true;
            // A puzzle page's document icon opens the base over the page, whose return gives the
            // page back.
            if (game->puzzle)
                VisitPuzzleBase();
            else
                VisitMenu();
        } else if (turns >= m_visitDue) {
            CInterface* bar = Bar();
            const std::string level = Text(game->GetCurLevelName());
            // Not while a puzzle page or another level has the screen (the level stays current under
            // a page, which keeps the bar still), nor while the bar is away: a little later.
            if (!bar || bar->IsHidden() || game->messageBox || game->puzzle || game->puzzleRequested ||
                (level != "Hall" && level != "Tower")) {
                m_visitDue = turns + Turns(5000);
                return;
            }
            ReleaseButtons();
            m_visiting = true;
            VisitBar();
        } else {
            return;
        }
        m_visit = std::move(m_more);
        m_more.clear();
        m_visitStep = 0;
        m_stepTurns = 0;
    }
    RunVisit(game);
}

void CSoakPlayer::ReleaseButtons() {
    if (m_release > 0)
        m_display->QueueMouseButton(0, false);
    if (m_rightRelease > 0)
        m_display->QueueMouseButton(1, false);
    if (m_altRelease > 0)
        m_display->QueueKey(DIK_LMENU, false);
    m_release = m_rightRelease = m_altRelease = 0;
}

void CSoakPlayer::RunVisit(CGame* game) {
    if (m_visitStep >= m_visit.size()) {
        EndVisit();
        return;
    }
    ++m_stepTurns;
    Step& step = m_visit[m_visitStep];
    if (step.run()) {
        m_visit.insert(m_visit.begin() + static_cast<std::ptrdiff_t>(m_visitStep) + 1,
                       std::make_move_iterator(m_more.begin()), std::make_move_iterator(m_more.end()));
        m_more.clear();
        ++m_visitStep;
        m_stepTurns = 0;
        return;
    }
    m_more.clear();
    if (m_stepTurns < Turns(30'000))
        return;
    // Stuck: said, and the menu let go so that the game goes on.
    CInterface* bar = Bar();
    Fail("the bar and menu visit is stuck at \"" + step.name + "\": menu page '" +
         (game->GetMenuPtr() ? UiMenuPage() : std::string("none")) + "', message box " +
         std::to_string(game->messageBox != nullptr) + ", bar " +
         (bar ? "open " + std::to_string(bar->IsOpen()) + " question " +
                    std::to_string(bar->IsQuestionShown()) + " dialogue " +
                    std::to_string(bar->IsDialoguePlaying()) + " holding " +
                    std::to_string(bar->IsHolding()) + " sliding " + std::to_string(bar->IsSliding()) +
                    " offset " + std::to_string(bar->GetSlideOffset()) + " locked " +
                    std::to_string(bar->IsLocked()) + " hidden " + std::to_string(bar->IsHidden()) +
                    " preview " + std::to_string(bar->IsPreviewShown()) + " parent " +
                    std::to_string(bar->GetParentScript()) + " lines" + LineIds(*bar)
              : std::string("none")) +
         ", right button " +
         std::to_string(GetGame()->input.buttons[CInputState::kButtonMouseRight].current) +
         std::to_string(GetGame()->input.buttons[CInputState::kButtonMouseRight].previous) + ", puzzle " +
         (game->puzzle ? game->puzzle->GetName() : std::string("none")) + " requested " +
         std::to_string(game->puzzleRequested) + ", cinematic " + std::to_string(game->videoPlaying) +
         ", level change " + std::to_string(game->levelChangePending) + ", mouse " + std::to_string(MouseX) +
         "," + std::to_string(MouseY) + ", the game's " + std::to_string(game->input.mouse.x) + "," +
         std::to_string(game->input.mouse.y) + (game->input.mouseFrozen ? " frozen" : ""));
    m_display->QueueMouseButton(0, false);
    if (game->GetMenuPtr() && !game->messageBox)
        lua_dostring("DestroyMenu()");
    EndVisit();
}

void CSoakPlayer::EndVisit() {
    ReleaseButtons();
    m_visiting = false;
    m_visit.clear();
    m_more.clear();
    m_visitDue = turns + Between(90, 150) * 1000 / m_stepMs;
}

// Done once the frames of a page change or a fade have gone by and `ready` says so.
void CSoakPlayer::AddWait(const std::string& name, Check ready) {
    AddStep(name, [this, ready] { return m_stepTurns >= Turns(1500) && ready(); });
}

// One turn of moving the pointer to what `where` finds, the move made again every few turns (a move
// made while the game holds the mouse still is lost). True once the pointer is there, with `at` set
// to this turn.
bool CSoakPlayer::Reach(const Where& where, int& at) {
    const auto [x, y] = where();
    if (x < 0)
        return false;
    if (MouseX == x && MouseY == y) {
        at = m_stepTurns;
        return true;
    }
    if ((m_stepTurns - at) % 5 == 1)
        m_display->QueueMouseMove(x - MouseX, y - MouseY);
    return false;
}

// Moves to what `where` finds (again every few turns: a move made while the game holds the mouse still
// is lost), presses and lets go; done once `done` says the click took. A click lost in a fade is made
// again, up to three times.
void CSoakPlayer::AddClick(const std::string& name, Where where, Check done) {
    AddStep(name, [this, where, done, phase = 0, at = 0, tries = 0]() mutable {
        switch (phase) {
        case 0:
            if (Reach(where, at))
                phase = 1;
            return false;
        case 1:
            if (m_stepTurns - at >= 2) {
                m_display->QueueMouseButton(0, true);
                phase = 2;
                at = m_stepTurns;
            }
            return false;
        case 2:
            if (m_stepTurns - at >= 2) {
                m_display->QueueMouseButton(0, false);
                phase = 3;
                at = m_stepTurns;
                ++tries;
            }
            return false;
        default:
            if (done())
                return true;
            if (m_stepTurns - at >= Turns(3000) && tries < 3) {
                phase = 0;
                at = m_stepTurns;
            }
            return false;
        }
    });
}

// Presses on what `where` finds, moves `dy` pixels down with the button held, and lets go.
void CSoakPlayer::AddDrag(const std::string& name, Where where, int dy) {
    AddStep(name, [this, where, dy, phase = 0, at = 0]() mutable {
        switch (phase) {
        case 0:
            if (Reach(where, at))
                phase = 1;
            return false;
        case 1:
        case 2:
        case 3:
            if (m_stepTurns - at >= 2) {
                if (phase == 1)
                    m_display->QueueMouseButton(0, true);
                else if (phase == 2)
                    m_display->QueueMouseMove(0, dy);
                else
                    m_display->QueueMouseButton(0, false);
                ++phase;
                at = m_stepTurns;
            }
            return false;
        default:
            return m_stepTurns - at >= 2;
        }
    });
}

// A click on an item of the menu's current page that leads to another page.
void CSoakPlayer::AddPageClick(const char* item, const char* page) {
    const std::string to = page;
    AddClick(
        std::string("menu: ") + item, [item] { return UiMenuItemCentre(item); },
        [to] { return UiMenuPage() == to; });
    AddWait(std::string("menu: ") + page, [to] { return UiMenuPage() == to; });
}

void CSoakPlayer::VisitPuzzleBase() {
    AddWait("base: page shown", [] { return UiMenuPage() == "BasePage"; });
    AddClick(
        "base: return", [] { return UiMenuItemCentre("Return"); },
        [] { return UiScriptGlobal("BaseDocFromPuzzle") != 1.0f; });
    AddWait("base: back on the page", [] {
        CPage* menu = GetGame()->GetMenuPtr();
        return !menu || menu->IsFinished() || UiScriptGlobal("BaseDocFromPuzzle") != 1.0f;
    });
}

// Until the main page shows, the return of the page shown is clicked, at most `most` times.
void CSoakPlayer::AddReturns(int most) {
    AddStep("menu: to the main page", [this, most] {
        const std::string page = UiMenuPage();
        if (page == "MainPage" || most == 0)
            return true;
        AddClick(
            "menu: return from " + page, [] { return UiMenuItemCentre("Return"); },
            [page] { return UiMenuPage() != page; });
        AddWait("menu: page after " + page, [] { return !UiMenuPage().empty(); });
        AddReturns(most - 1);
        return true;
    });
}

void CSoakPlayer::VisitBar() {
    // The door's spoken line stays on the bar, the pointer hidden, until a script closes it: the demo
    // never does, since its tower ends the visit a moment later. The soak lengthens that stay, so the
    // line is closed here as the hall closes the answer's.
    AddStep("bar: spoken line closed", [] {
        CInterface* bar = Bar();
        if (bar && bar->IsDialoguePlaying() && !bar->IsQuestionShown())
            lua_dostring(Text(GetGame()->GetCurLevelName()) == "Hall"
                             ? "StopDialog(HALL.this) ShowCursor(1)"
                             : "StopDialog(TOWER.this) ShowCursor(1)");
        return true;
    });
    // In the hall the question is asked again (the hall asks it once a game by itself).
    AddStep("bar: question", [this] {
        CInterface* bar = Bar();
        if (!bar)
            return true;
        if (Text(GetGame()->GetCurLevelName()) == "Hall" && !bar->IsQuestionShown() &&
            !bar->IsDialoguePlaying())
            lua_dostring("DemoAsked = 0");
        AddStep("bar: question asked", [this] {
            CInterface* bar = Bar();
            return !bar || bar->IsQuestionShown() || m_stepTurns >= Turns(3000);
        });
        AddStep("bar: answer", [this] {
            CInterface* bar = Bar();
            if (!bar || !bar->IsQuestionShown())
                return true;
            SetScriptGlobalNumber("DemoAnswer", 0.0f);
            std::vector<int> answerLines;
            for (int i = 0; i < CInterface::kAnswerLineCount; ++i)
                if (bar->GetLine(i).kind == CInterface::kKindAnswer && !bar->GetLine(i).blank)
                    answerLines.push_back(i);
            if (answerLines.empty())
                return true;
            const int line =
                answerLines[static_cast<std::size_t>(Chance(static_cast<int>(answerLines.size())))];
            AddClick(
                "bar: answer clicked",
                [line] {
                    CInterface* bar = Bar();
                    if (!bar || !bar->IsQuestionShown())
                        return std::pair{-1, -1};
                    const CTxtItem& text = bar->GetLine(line).text;
                    return std::pair{text.GetX() + std::min(8, text.GetWidth() / 2),
                                     text.GetY() + text.GetHeight() / 2};
                },
                [this] {
                    if (UiScriptGlobal("DemoAnswer") == 0.0f)
                        return false;
                    ++answers;
                    return true;
                });
            AddWait("bar: dialogue closed", [] {
                CInterface* bar = Bar();
                return !bar || (!bar->IsQuestionShown() && !bar->IsDialoguePlaying());
            });
            return true;
        });
        return true;
    });
    // The bar open (a right click slides it), then the key from its cell into another.
    AddStep("bar: open", [this] {
        CInterface* bar = Bar();
        if (!bar || (bar->IsOpen() && !bar->IsSliding()))
            return true;
        if (!bar->IsSliding() && m_rightRelease == 0 && m_stepTurns % Turns(2000) == 1) {
            m_display->QueueMouseButton(1, true);
            m_rightRelease = std::max(2, Turns(200));
        }
        if (m_rightRelease > 0 && --m_rightRelease == 0)
            m_display->QueueMouseButton(1, false);
        return false;
    });
    AddStep("bar: inventory", [this] {
        CInterface* bar = Bar();
        if (!bar || !bar->FindEntry("Key"))
            return true;
        auto visibleCell = [](const std::string& item) {
            CInterface* bar = Bar();
            for (int i = 0; bar && i < CInterface::kVisibleSlots; ++i) {
                const CInventorySlot& slot = bar->GetSlots()[static_cast<std::size_t>(i)];
                if (slot.itemName == item)
                    return std::pair{slot.x + 12, slot.y + bar->GetSlideOffset() + 12};
            }
            return std::pair{-1, -1};
        };
        if (bar->GetHeldName().empty()) {
            if (visibleCell("Key").first < 0)
                return true;
            AddClick(
                "bar: key taken", [visibleCell] { return visibleCell("Key"); },
                [] { return Bar() && Bar()->GetHeldName() == "Key"; });
        } else if (bar->GetHeldName() != "Key") {
            return true;
        }
        AddClick(
            "bar: key put back", [visibleCell] { return visibleCell(""); },
            [this] {
                CInterface* bar = Bar();
                if (!bar || bar->IsHolding())
                    return false;
                ++itemMoves;
                return true;
            });
        return true;
    });
    // The bar's exit asks for the menu.
    AddClick(
        "bar: exit",
        [] {
            CInterface* bar = Bar();
            return bar ? Centre(bar->GetButton(CInterface::kExit)) : std::pair{-1, -1};
        },
        [] { return GetGame()->GetMenuPtr() != nullptr; });
    VisitMenu();
}

void CSoakPlayer::VisitMenu() {
    // The bar's document button opens the menu at the documentary base: its return leads to the main
    // page, as from any page the main page leads to.
    AddWait("menu: page shown", [] { return !UiMenuPage().empty(); });
    AddReturns(3);
    AddWait("menu: main page", [] { return UiMenuPage() == "MainPage"; });
    // The options: a volume slider dragged up or down.
    AddPageClick("Options", "OptionPage");
    AddStep("menu: slider", [this] {
        const char* name = Chance(2) == 0 ? "Musique" : "Dialog";
        int dy = Between(-120, 120);
        AddDrag(
            std::string("menu: slider ") + name,
            [name] {
                CMenuPage* page = UiMenu() ? UiMenu()->GetCurrentPage() : nullptr;
                CSliderItem* slider = page ? dynamic_cast<CSliderItem*>(page->FindItem(name)) : nullptr;
                return slider ? Centre(slider->GetThumb()) : std::pair{-1, -1};
            },
            dy);
        AddStep("menu: slider dragged", [this] {
            ++sliderDrags;
            return true;
        });
        return true;
    });
    AddPageClick("Return", "MainPage");
    // Slot 1 saved through the save page and loaded back through it, with the clicks changed between:
    // they come back as they were saved.
    AddPageClick("Save", "SavePage");
    AddStep("menu: before the save", [] {
        SetScriptGlobalNumber("DemoSaved", 0.0f);
        return true;
    });
    AddClick(
        "menu: save", [] { return UiMenuItemCentre("Save"); },
        [this] {
            if (UiScriptGlobal("DemoSaved") != 1.0f)
                return false;
            saves[1] = CurrentValues();
            m_pageSaved = {Place(GetGame()), saves[1].clicks};
            ++savesWritten;
            ++pageSaves;
            SetScriptGlobalNumber("DemoClicks", m_pageSaved.clicks + 1000.0f);
            SetScriptGlobalNumber("DemoRestored", 0.0f);
            return true;
        });
    AddClick(
        "menu: load", [] { return UiMenuItemCentre("Restaure"); },
        [this] {
            if (UiScriptGlobal("DemoRestored") != 1.0f)
                return false;
            // The loaded game's place comes back under the menu once its level change is done.
            const float clicks = CurrentValues().clicks;
            AddStep("menu: loaded place", [this, clicks] {
                CGame* game = GetGame();
                if (m_stepTurns < 2 || game->levelChangePending || game->cameraPending)
                    return false;
                ++loadsChecked;
                const std::string place = Place(game);
                if (place != m_pageSaved.place || clicks != m_pageSaved.clicks)
                    Fail("the save page's slot 1 loaded " + place + "/" + std::to_string(clicks) +
                         ", saved " + m_pageSaved.place + "/" + std::to_string(m_pageSaved.clicks));
                return true;
            });
            return true;
        });
    AddPageClick("Return", "MainPage");
    // The quit asks first; Cancel keeps the game and the menu.
    AddClick(
        "menu: exit", [] { return UiMenuItemCentre("Exit"); }, [] { return Box() != nullptr; });
    AddWait("menu: message box", [] { return Box() != nullptr; });
    AddClick(
        "menu: cancel",
        [] {
            CMessageBox* box = Box();
            return box ? Centre(box->GetCancel()) : std::pair{-1, -1};
        },
        [this] {
            if (Box())
                return false;
            ++cancels;
            if (UiMenuPage() != "MainPage")
                Fail("after Cancel the menu shows '" + UiMenuPage() + "'");
            return true;
        });
    AddClick(
        "menu: continue", [] { return UiMenuItemCentre("Continue"); },
        [this] {
            if (GetGame()->GetMenuPtr())
                return false;
            ++menuVisits;
            return true;
        });
    AddWait("back in the game", [] { return GetGame()->GetMenuPtr() == nullptr; });
}

void CSoakPlayer::NoteFloor(CGame* game) {
    const Holdings held = Held(m_root, game);
    auto& [first, second] = floors[State(game)];
    std::optional<Holdings>& floor = turns < m_totalTurns / 2 ? first : second;
    floor = floor ? floor->Min(held) : held;
}

void CSoakPlayer::TakeSample(CGame* game) {
    Sample s;
    s.minute = static_cast<int>(turns / m_turnsPerMinute);
    s.resident = ResidentBytes();
    s.live = mallinfo2().uordblks;
    s.afterCinematic = cinematics > 0;
    s.held = Held(m_root, game);
    s.level = Text(game->GetCurLevelName());
    s.state = State(game);
    samples.push_back(s);
    if (m_display->PresentCount() == m_presents)
        Fail("nothing presented in a game minute");
    m_presents = m_display->PresentCount();
}

void CSoakPlayer::Finish(CGame* game) {
    finished = true;
    // Every slot written loads back with the values of its last save.
    std::vector<std::uint32_t> slots;
    for (const auto& [slot, values] : saves)
        slots.push_back(slot);
    for (std::uint32_t slot : slots)
        LoadBack(game, slot);
    PostQuitMessage(0);
}

std::string Megabytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f MiB", bytes / (1024.0 * 1024.0));
    return text;
}

double Mean(const std::vector<Sample>& samples, std::size_t from, std::size_t to, bool live) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(live ? samples[i].live : samples[i].resident);
    return to > from ? sum / static_cast<double>(to - from) : 0;
}

TEST(SoakTest, TheDemoPlaysForItsGameHoursWithoutLeakHangOrLostSave) {
    const double hours = EnvNumber("BELV_SOAK_HOURS", 0.04);
    const int stepMs = static_cast<int>(EnvNumber("BELV_SOAK_STEP_MS", 100));
    const unsigned seed = static_cast<unsigned>(EnvNumber("BELV_SOAK_SEED", 53));
    const char* report = std::getenv("BELV_SOAK_REPORT");

    // The game program's user interface and puzzles.
    RegisterUserInterface();
    RegisterPuzzles();
    ASSERT_TRUE(fs::exists(fs::path(BELV_DEMO_DIR) / "Install.ins")) << BELV_DEMO_DIR;
    CGameEnvironmentScope environment;
    CTempDir copy;
    const std::string root = copy.Path() + "/demo";
    fs::copy(BELV_DEMO_DIR, root, fs::copy_options::recursive);
    fs::remove(fs::path(root) / "Q4_Game.ini");
    fs::remove(fs::path(root) / "Report.log");
    fs::remove_all(fs::path(root) / "Save");
    fs::create_directory(fs::path(root) / "Save");
    environment.WriteIni("[INSTALL]\r\nPATH=" + root + "\r\nLANGUAGE=English\r\n");
    char cwd[4096] = {};
    ASSERT_EQ(::getcwd(cwd, sizeof cwd), cwd);
    ASSERT_EQ(::chdir(root.c_str()), 0);

    const Holdings before = Held(root, nullptr);
    const auto start = std::chrono::steady_clock::now();
    std::optional<int> code;
    CSoakPlayer* played = nullptr;
    std::unique_ptr<CSoakPlayer> player;
    {
        CWatchdog watchdog(static_cast<int>(EnvNumber("BELV_SOAK_HANG_SECONDS", 120)));
        CDisplayTestScope display;
        CScopedTestGame game;
        player = std::make_unique<CSoakPlayer>(display.Headless(), root, hours, stepMs, seed, watchdog);
        played = player.get();
        gSoak = played;
        CTask task;
        task.m_tickCallback = CCallback<CTask>(&SoakTick);
        task.Start();
        char name[] = "belvarenne";
        char* argv[] = {name};
        try {
            BelvarenneMain(1, argv);
        } catch (const CProcessEnded& ended) {
            code = ended.code;
        }
        task.Stop();
        gSoak = nullptr;
    }
    GetSoundLibrary().Shutdown();
    Adpcm_ResetForTest();
    const Holdings after = Held(root, nullptr);
    ASSERT_EQ(::chdir(cwd), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    EXPECT_EQ(code.value_or(-1), 0) << "the game did not end as asked";
    EXPECT_TRUE(played->finished) << "the game ended after " << played->turns << " turns of "
                                  << hours * 3600 * 1000 / stepMs;
    for (const std::string& failure : played->failures)
        ADD_FAILURE() << failure;

    // The bar and the menu were gone through (the first visit comes within a game minute).
    if (hours * 60.0 >= 2.0) {
        EXPECT_GT(played->menuVisits, 0);
        EXPECT_GT(played->pageSaves, 0);
        EXPECT_GT(played->cancels, 0);
    }

    // Nothing outlives the game.
    EXPECT_EQ(after, before) << "before: " << before.Text() << "\nafter: " << after.Text();

    // Nothing piles up while it plays. What is held at a given moment depends on where the player
    // stands (a page's pictures, a stream playing, the level left behind until it is let go), so the
    // halves are compared where the player stood alike: in each state seen in both, the least the
    // second half held is no more than the least the first half held. A handle kept past its use
    // raises that floor.
    const std::vector<Sample>& samples = played->samples;
    const std::size_t half = samples.size() / 2;
    Holdings firstHalf, secondHalf;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        Holdings& part = i < half ? firstHalf : secondHalf;
        part = part.Max(samples[i].held);
    }
    // Pages, menus, message boxes and the bar's lines and questions keep what they load (a sound first
    // played on a click, each answer's voice) for as long as they are up, and let it go when they end:
    // what they held is judged in the states the player comes back to.
    const auto& floors = played->floors;
    for (const auto& [state, floor] : floors) {
        bool over = false;
        for (const char* part : {" page ", " menu ", " box", " question", " line"})
            over = over || state.find(part) != std::string::npos;
        if (!over && floor.first && floor.second) {
            EXPECT_TRUE(floor.second->AtMost(*floor.first))
                << "in '" << state << "', the first half held at least: " << floor.first->Text()
                << "\nthe second half held at least: " << floor.second->Text();
        }
    }

    // Memory after the warm-up (a tenth of the run, 2 to 10 game minutes): the last quarter against
    // the first quarter. The first cinematic brings in the media libraries' code and tables for the
    // rest of the process (about 13 MiB resident, half of it the libraries' code read from their
    // files; later cinematics add nothing), so the warm-up lasts until one has played when one
    // does. The sanitizers' allocator keeps freed blocks a while, so only the plain allocator's
    // figures are judged.
    std::size_t warmup = std::clamp<std::size_t>(samples.size() / 10, 2, 10);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i].afterCinematic) {
            warmup = std::max(warmup, i);
            break;
        }
    }
    double residentGrowth = 0, liveGrowth = 0;
    if (samples.size() >= warmup + 8) {
        const std::size_t n = samples.size() - warmup;
        const std::size_t quarter = n / 4;
        residentGrowth = Mean(samples, samples.size() - quarter, samples.size(), false) -
                         Mean(samples, warmup, warmup + quarter, false);
        liveGrowth = Mean(samples, samples.size() - quarter, samples.size(), true) -
                     Mean(samples, warmup, warmup + quarter, true);
        if (!kSanitized) {
            EXPECT_LT(liveGrowth, 1024.0 * 1024.0) << "the allocator's live bytes grew";
            EXPECT_LT(residentGrowth, 4 * 1024.0 * 1024.0) << "the resident size grew";
        }
    }

    if (report) {
        std::ofstream out(report);
        out << "minute\tresident\tlive\tfiles\tfds\tsurfaces\tsoundbuffers\tscripts\tsprites\tstate\n";
        for (const Sample& s : samples)
            out << s.minute << '\t' << s.resident << '\t' << s.live << '\t' << s.held.files << '\t'
                << s.held.descriptors << '\t' << s.held.surfaces << '\t' << s.held.soundBuffers << '\t'
                << s.held.scripts << '\t' << s.held.sprites << '\t' << s.state << '\n';
    }
    std::size_t peakResident = 0, peakLive = 0;
    for (const Sample& s : samples) {
        peakResident = std::max(peakResident, s.resident);
        peakLive = std::max(peakLive, s.live);
    }
    std::printf("soak: %.2f game hours (%lld frames of %d ms, seed %u) in %.1f s of real time\n", hours,
                static_cast<long long>(played->turns), stepMs, seed, seconds);
    std::printf(
        "soak: %d level changes, %d cinematics, %d puzzle pages, %d clicks, %d keys, %d Alt+Enter, %d "
        "saves written, %d loads checked\n",
        played->levelChanges, played->cinematics, played->puzzlePages, played->clicks, played->keys,
        played->switches, played->savesWritten, played->loadsChecked);
    std::printf("soak: %d menu visits (%d opened by a random click), %d answers, %d inventory moves, %d "
                "slider drags, %d saves and loads through the save page, %d quits cancelled\n",
                played->menuVisits, played->unaskedMenus, played->answers, played->itemMoves,
                played->sliderDrags, played->pageSaves, played->cancels);
    std::printf("soak: %zu samples, warm-up %zu; resident peak %s, growth %s; live bytes peak %s, growth "
                "%s%s\n",
                samples.size(), warmup, Megabytes(static_cast<double>(peakResident)).c_str(),
                Megabytes(residentGrowth).c_str(), Megabytes(static_cast<double>(peakLive)).c_str(),
                Megabytes(liveGrowth).c_str(),
                kSanitized                    ? " (sanitized build: not judged)"
                : samples.size() < warmup + 8 ? " (too few samples after the warm-up: not judged)"
                                              : "");
    std::printf("soak: held at most, first half: %s\nsoak: held at most, second half: %s\n",
                firstHalf.Text().c_str(), secondHalf.Text().c_str());
    for (const auto& [state, floor] : floors) {
        std::printf("soak: held at least in '%s': first half %s; second half %s\n", state.c_str(),
                    floor.first ? floor.first->Text().c_str() : "not there",
                    floor.second ? floor.second->Text().c_str() : "not there");
    }
}

} // namespace
