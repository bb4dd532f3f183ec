// The soak: the demo played headless on the virtual clock for a number of game hours by a player who
// moves the mouse, clicks, presses keys, switches the window with Alt+Enter, goes between the hall and
// the tower (through the door's cinematic when a click finds the door), saves and loads. It checks
// that the game neither crashes nor hangs, that memory stays flat after a warm-up (resident size and
// the allocator's live bytes, sampled every game minute, never while a cinematic plays), that no
// file, surface, sound buffer or script outlives the game, and that every save written loads back
// with the values it was written with.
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
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/display/testing/DisplayTestSupport.h"
#include "engine/platform/Task.h"
#include "game/core/Game.h"
#include "game/core/GameMain.h"
#include "game/core/SaveManager.h"
#include "game/core/testing/GameTestSupport.h"
#include "game/script/LuaApi.h"
#include "game/script/ScriptManager.h"
#include "host/DirectDraw.h"
#include "host/DirectInput.h"
#include "host/DirectSound.h"
#include "host/Messages.h"
#include "host/WinMM.h"
#include "host/testing/HostTestSupport.h"
#include "media/sound/Apc.h"
#include "media/sound/SoundLibrary.h"
#include "media/sprite/SpriteBinding.h"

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
    Holdings held;
    std::string level;
};

// The registered globals of the demo, as a save holds them.
struct SavedValues {
    std::string level;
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
    std::vector<std::string> failures;
    std::map<std::uint32_t, SavedValues> saves;
    int savesWritten = 0;
    int loadsChecked = 0;
    int levelChanges = 0;
    int clicks = 0;
    int keys = 0;
    int switches = 0;
    int cinematics = 0;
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
    void OpenMenu(CGame* game);
    void TakeSample(CGame* game);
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
    if (turns >= m_totalTurns)
        Finish(game);
}

void CSoakPlayer::Play(CGame* game) {
    // The demo's tower saves and ends the game after a moment: here it stays until the player leaves.
    lua_dostring("if TOWER then TOWER.stay = 1e9 end");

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
    if (m_release == 0 && Chance(120) == 0) {
        m_display->QueueMouseButton(Chance(4) == 0 ? 1 : 0, true);
        m_release = Between(1, 6);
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
    // A save about every twenty game seconds, the quick slot or one of the twenty, loaded back at once.
    if (Chance(std::max(1, m_turnsPerMinute / 3)) == 0)
        Save(game);
    OpenMenu(game);
    MoveBetweenLevels(game);
}

// Between the hall and the tower as the demo's own scripts go: the tower by the hall's door, the
// hall again by the main script's DemoOpen. The level left behind is let go a little later.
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
    if (m_levelTurns == 5 * 1000 / m_stepMs)
        lua_dostring(level == "Hall" ? "DestroyLevel(\"Tower\")" : "DestroyLevel(\"Hall\")");
    if (m_levelTurns != m_levelDue)
        return;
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

// Once the demo has a menu, the player opens it now and then (Escape, the game's menu key, is among
// the random keys already; here the menu's pages are visited when it exists).
void CSoakPlayer::OpenMenu(CGame* game) {
    if (!game->GetMenuPtr())
        return;
    // The hook for the menu's pages: the demo has none yet.
}

void CSoakPlayer::TakeSample(CGame* game) {
    Sample s;
    s.minute = static_cast<int>(turns / m_turnsPerMinute);
    s.resident = ResidentBytes();
    s.live = mallinfo2().uordblks;
    s.held = Held(m_root, game);
    s.level = Text(game->GetCurLevelName());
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

    // Nothing outlives the game.
    EXPECT_EQ(after, before) << "before: " << before.Text() << "\nafter: " << after.Text();

    // Nothing piles up while it plays: the second half never holds more than the first did.
    const std::vector<Sample>& samples = played->samples;
    const std::size_t half = samples.size() / 2;
    Holdings firstHalf, secondHalf;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        Holdings& part = i < half ? firstHalf : secondHalf;
        part = part.Max(samples[i].held);
    }
    if (samples.size() >= 4) {
        EXPECT_TRUE(secondHalf.AtMost(firstHalf))
            << "first half at most: " << firstHalf.Text() << "\nsecond half at most: " << secondHalf.Text();
    }

    // Memory after the warm-up (a tenth of the run, 2 to 10 game minutes): the last quarter against
    // the first quarter. The sanitizers' allocator keeps freed blocks a while, so only the plain
    // allocator's figures are judged.
    const std::size_t warmup = std::clamp<std::size_t>(samples.size() / 10, 2, 10);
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
        out << "minute\tresident\tlive\tfiles\tfds\tsurfaces\tsoundbuffers\tscripts\tsprites\tlevel\n";
        for (const Sample& s : samples)
            out << s.minute << '\t' << s.resident << '\t' << s.live << '\t' << s.held.files << '\t'
                << s.held.descriptors << '\t' << s.held.surfaces << '\t' << s.held.soundBuffers << '\t'
                << s.held.scripts << '\t' << s.held.sprites << '\t' << s.level << '\n';
    }
    std::size_t peakResident = 0, peakLive = 0;
    for (const Sample& s : samples) {
        peakResident = std::max(peakResident, s.resident);
        peakLive = std::max(peakLive, s.live);
    }
    std::printf("soak: %.2f game hours (%lld frames of %d ms, seed %u) in %.1f s of real time\n", hours,
                static_cast<long long>(played->turns), stepMs, seed, seconds);
    std::printf("soak: %d level changes, %d cinematics, %d clicks, %d keys, %d Alt+Enter, %d saves written, "
                "%d loads checked\n",
                played->levelChanges, played->cinematics, played->clicks, played->keys, played->switches,
                played->savesWritten, played->loadsChecked);
    std::printf("soak: %zu samples, warm-up %zu; resident peak %s, growth %s; live bytes peak %s, growth "
                "%s%s\n",
                samples.size(), warmup, Megabytes(static_cast<double>(peakResident)).c_str(),
                Megabytes(residentGrowth).c_str(), Megabytes(static_cast<double>(peakLive)).c_str(),
                Megabytes(liveGrowth).c_str(), kSanitized ? " (sanitized build: not judged)" : "");
    std::printf("soak: held at most, first half: %s\nsoak: held at most, second half: %s\n",
                firstHalf.Text().c_str(), secondHalf.Text().c_str());
}

} // namespace
