// The demo played end to end, headless and in process on the virtual clock, on a copy of the demo
// data in a temporary folder: the whole program runs from its entry to its exit, driven by a task
// of the scheduler that plays the player's part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "engine/display/testing/DisplayTestSupport.h"
#include "engine/input/InputState.h"
#include "engine/math/Camera.h"
#include "engine/math/Quaternion.h"
#include "engine/math/SceneNode.h"
#include "engine/platform/Task.h"
#include "game/core/Game.h"
#include "game/core/GameMain.h"
#include "game/core/testing/DemoPlayTestSupport.h"
#include "game/core/testing/GameTestSupport.h"
#include "game/script/ScriptManager.h"
#include "host/Messages.h"
#include "host/WinMM.h"
#include "host/Window.h"
#include "host/testing/HostTestSupport.h"
#include "media/sound/Apc.h"
#include "media/sound/Sound.h"
#include "media/sound/SoundLibrary.h"
#include "media/sound/SoundManager.h"
#include "scene/base/Item.h"
#include "scene/items/ItemRecord.h"
#include "scene/items/WarpItem.h"
#include "scene/level/Level.h"
#include "scene/level/Scene.h"
#include "scene/video/VideoPlayer.h"
#include "tools/demo/DemoCinematic.h"

namespace {

namespace fs = std::filesystem;

// One frame of the game's clock per turn of the scheduler.
constexpr std::uint64_t kTurnMicros = 20'000;
// Beyond this the player gives up: the game is asked to quit and the test fails.
constexpr int kMaxTurns = 1500;

// The colour of a 5-6-5 pixel on the 8-bit scale.
using Rgb = ShownRgb;
Rgb ColourOf(const CHeadlessFrame& frame, int x, int y) {
    return ShownColour(frame, x, y);
}

float AngleBetween(const CQuaternion& a, const CQuaternion& b) {
    const float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 2.0f * std::acos(std::min(1.0f, dot));
}

CQuaternion ShownOrientation() {
    CQuaternion q;
    GetPanoramaCamera().m_node.GetOrientation(q, SceneRoot());
    return q;
}

std::string Text(const char* s) {
    return s ? s : "";
}

// Where the fade is sampled: below and left of the pointer in the middle of the screen, on the door
// before the hall and on the parapet of the tower.
constexpr int kSampleX = 370;
constexpr int kSampleY = 340;

std::string CurrentScene() {
    return Text(GetGame()->GetCurSceneName());
}

std::pair<int, int> ZoneCentre(const std::string& zone) {
    return ZoneCentreOnScreen(zone);
}

float Global(const char* name) {
    float value = -1.0f;
    GetScriptGlobalNumber(name, value);
    return value;
}

// What the player does and sees in one run: the visit from the hall's middle to the door, up to the
// tower and its bell, to the word that ends it and the new visit in the hall.
struct CPlayer {
    enum class EPhase { Boot, TurnRight, Settle, ToDoor, Climb, AtTop, End, Done };

    // Set for the run.
    CHeadlessDisplay* display = nullptr;

    EPhase phase = EPhase::Boot;
    int turns = 0;
    int phaseTurns = 0;
    int presents = 0;
    bool gaveUp = false;
    std::string firstLevel;
    std::string firstScene;
    float clicksAtStart = -1.0f;

    // The turn of the view; the view while the hall is first shown (the main script puts the pointer
    // in the middle of the screen, where the view stands still).
    CQuaternion settled;
    int hallTurns = 0;
    CQuaternion before;
    CQuaternion after;
    std::vector<BYTE> framesBefore;
    std::vector<BYTE> framesAfter;

    // The hall's door zone took its own jump to the step before the door.
    bool reachedDoor = false;
    // The click on the door.
    bool doorRung = false;
    bool bellPlaying = false;
    // The cinematic: the middle of its picture in every frame presented while it was shown, and
    // whether its bars stayed black until its end.
    std::vector<Rgb> clip;
    bool barsBlack = true;
    // The view shown last before it.
    CQuaternion beforeClip;
    // The levels current after the click, each once in order ("" while none is).
    std::vector<std::string> levelsAfterClick;
    // The view shown once the hall came back after the cinematic.
    std::optional<CQuaternion> returned;
    // The sample point of every frame presented after the cinematic, and whether the tower was
    // current.
    std::vector<std::pair<Rgb, bool>> fade;
    // The bell at the top, and what followed: the new visit's level, scene and clicks.
    int towerTurns = 0;
    bool towerBellRung = false;
    Rgb bellShown{0, 0, 0};
    std::string endLevel;
    std::string endScene;
    float endClicks = -1.0f;

    // When set, the run plays this instead of the visit: it is called every turn until it is true,
    // and the game is then asked to quit.
    std::function<bool()> instead;

    void Tick();
    void Click(std::pair<int, int> at, EPhase next);
    void SeeCinematic(const CHeadlessFrame& frame, bool ended);
    void Next(EPhase next) {
        phase = next;
        phaseTurns = 0;
    }
    // A click in three steps a few frames apart: to the point, the press, the release.
    int clickStep = 0;
};

CPlayer* gPlayer = nullptr;

void PlayerTick(CTask&) {
    gPlayer->Tick();
}

void CPlayer::Click(std::pair<int, int> at, EPhase next) {
    if (StepDemoClick(*display, at, phaseTurns, clickStep))
        Next(next);
}

void CPlayer::Tick() {
    HostAdvanceClockAndTimers(kTurnMicros);
    ++turns;
    ++phaseTurns;
    if (turns > kMaxTurns && !gaveUp) {
        gaveUp = true;
        PostQuitMessage(0);
        return;
    }
    if (instead) {
        if (phase != EPhase::Done && GetGame()->created && instead()) {
            phase = EPhase::Done;
            PostQuitMessage(0);
        }
        return;
    }
    CGame* game = GetGame();
    const std::string level = Text(game->GetCurLevelName());
    if (firstLevel.empty() && !CurrentScene().empty()) {
        firstLevel = level;
        firstScene = CurrentScene();
        clicksAtStart = Global("DemoClicks");
    }
    const bool presented = display->PresentCount() != presents;
    presents = display->PresentCount();

    switch (phase) {
    case EPhase::Boot:
        // The hall, shown a while so that the first fades are over.
        if (CurrentScene() != "Hall")
            return;
        if (++hallTurns == 30)
            settled = ShownOrientation();
        if (hallTurns < 40)
            return;
        before = ShownOrientation();
        framesBefore = display->LastFrame().pixels;
        // Held at the right edge of the screen.
        display->QueueMouseMove(2000, 0);
        Next(EPhase::TurnRight);
        return;
    case EPhase::TurnRight:
        // A small turn, so that the door stays under the centre.
        if (AngleBetween(before, ShownOrientation()) < 0.12f && phaseTurns < 200)
            return;
        after = ShownOrientation();
        framesAfter = display->LastFrame().pixels;
        // Back to the middle, where the view stands still.
        display->QueueMouseMove(-400, 0);
        Next(EPhase::Settle);
        return;
    case EPhase::Settle:
        // The door across the hall, under the middle of the screen.
        if (phaseTurns < 10)
            return;
        Click({400, 300}, EPhase::ToDoor);
        return;
    case EPhase::ToDoor:
        if (CurrentScene() != "Door" || phaseTurns < 60)
            return;
        reachedDoor = true;
        Click({400, 300}, EPhase::Climb);
        return;
    case EPhase::Climb: {
        if (Global("DemoDoorRung") == 1.0f && !doorRung) {
            doorRung = true;
            // The bell rings in the hall's decor.
            auto hall = game->levels.find("Hall");
            CScene* scene = hall != game->levels.end() ? hall->second->GetCurScene() : nullptr;
            CSoundManager* sounds = scene ? scene->GetSoundManager() : nullptr;
            CSound* bell = sounds ? sounds->FindSound("Bell") : nullptr;
            bellPlaying = bell && bell->IsPlaying();
        }
        if (!doorRung)
            return;
        const std::string shown = game->videoPlaying ? "cinematic" : level;
        if (levelsAfterClick.empty() || levelsAfterClick.back() != shown)
            levelsAfterClick.push_back(shown);
        // A second in the tower, its fade over, then its bell.
        if (level == "Tower" && ++towerTurns > 50) {
            Next(EPhase::AtTop);
            return;
        }
        if (!presented)
            return;
        const CHeadlessFrame& frame = display->LastFrame();
        if (game->videoPlaying) {
            SeeCinematic(frame, game->videoPlayer && game->videoPlayer->HasEnded());
            return;
        }
        if (clip.empty()) {
            beforeClip = ShownOrientation();
            return;
        }
        if (level == "Hall" && !returned)
            returned = ShownOrientation();
        if (fade.size() < 120)
            fade.push_back({ColourOf(frame, kSampleX, kSampleY), level == "Tower"});
        return;
    }
    case EPhase::AtTop: {
        // The bell, ahead when the tower is entered.
        const std::pair<int, int> bell = ZoneCentre("bell");
        if (bell.first < 0)
            return;
        // What the player sees where the zone lies, beside the pointer's picture.
        bellShown = ColourOf(display->LastFrame(), bell.first - 30, bell.second);
        Click(bell, EPhase::End);
        return;
    }
    case EPhase::End:
        towerBellRung = towerBellRung || Global("DemoTowerRung") == 1.0f;
        // Without the interface there is no message box: the new visit follows the word at once.
        if (level != "Hall" || CurrentScene() != "Hall" || phaseTurns < 60)
            return;
        endLevel = level;
        endScene = CurrentScene();
        endClicks = Global("DemoClicks");
        Next(EPhase::Done);
        PostQuitMessage(0);
        return;
    case EPhase::Done:
        return;
    }
}

// The cinematic's 640x480 frame is stretched onto the 800x600 screen: its 640x360 picture lies
// between bars of 75 rows. Once the end is confirmed the player copies its last picture over the
// whole screen.
void CPlayer::SeeCinematic(const CHeadlessFrame& frame, bool ended) {
    clip.push_back(ColourOf(frame, frame.width / 2, frame.height / 2));
    if (ended)
        return;
    for (int x : {10, frame.width / 2, frame.width - 10}) {
        for (int y : {10, 70, frame.height - 70, frame.height - 4}) {
            const Rgb bar = ColourOf(frame, x, y);
            barsBlack = barsBlack && bar.r + bar.g + bar.b == 0;
        }
    }
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::string text = CTempDir::Read(path);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The position of the first line at or after `from` that starts with `prefix`; npos when none.
std::size_t FindLine(const std::vector<std::string>& lines, const std::string& prefix, std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0)
            return i;
    return std::string::npos;
}

class DemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(fs::path(BELV_DEMO_DIR) / "Install.ins")) << BELV_DEMO_DIR;
        m_root = CopyDemo(BELV_DEMO_DIR, m_copy.Path(), m_environment);
        ASSERT_EQ(::getcwd(m_cwd, sizeof m_cwd), m_cwd);
        // The game's log lands in the folder it starts in.
        ASSERT_EQ(::chdir(m_root.c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(::chdir(m_cwd), 0); }

    // The whole program, from its entry to its exit; the exit code.
    int Run(CPlayer& player, std::vector<std::string> arguments = {}) {
        gPlayer = &player;
        const std::optional<int> code = RunDemoProgram(
            &PlayerTick, [&player](CHeadlessDisplay& display) { player.display = &display; },
            std::move(arguments));
        gPlayer = nullptr;
        EXPECT_TRUE(code.has_value()) << "the program did not end";
        return code.value_or(-1);
    }

    std::string Ini() const { return CTempDir::Read(m_environment.IniPath()); }

    CGameEnvironmentScope m_environment;
    CTempDir m_copy;
    std::string m_root;
    char m_cwd[4096] = {};
};

// One run's visit, start to end: what the first run and the second alike must have seen.
void ExpectAWholeVisit(const CPlayer& run) {
    EXPECT_FALSE(run.gaveUp) << "stuck in phase " << static_cast<int>(run.phase) << " after " << run.turns
                             << " turns";
    // A visit starts in the hall's middle, nothing clicked yet.
    EXPECT_EQ(run.firstLevel, "Hall");
    EXPECT_EQ(run.firstScene, "Hall");
    EXPECT_EQ(run.clicksAtStart, 0.0f);
    // Untouched, the view stood still; the mouse held at the edge turned it, and the presented pixels
    // show it.
    EXPECT_LT(AngleBetween(run.settled, run.before), 1e-4f);
    EXPECT_GT(AngleBetween(run.before, run.after), 0.1f);
    EXPECT_NE(run.framesBefore, run.framesAfter);
    // The door across the hall led to the step before it; the click there rang the bell.
    EXPECT_TRUE(run.reachedDoor);
    EXPECT_TRUE(run.doorRung);
    EXPECT_TRUE(run.bellPlaying);

    // Then the cinematic of the climb, with no level current, and the hall back after it before the
    // tower.
    EXPECT_EQ(run.levelsAfterClick, (std::vector<std::string>{"Hall", "cinematic", "Hall", "Tower"}));
    // Its pictures were presented in their order, from the first to the last, letterboxed. (Its
    // subtitle needs the interface's text items: the full demo's test sees it.)
    const std::vector<std::uint32_t> colours = DemoCinematicClip().frameColours;
    auto near = [](const Rgb& seen, std::uint32_t colour) {
        const Rgb want{static_cast<int>(colour >> 16 & 0xFF), static_cast<int>(colour >> 8 & 0xFF),
                       static_cast<int>(colour & 0xFF)};
        return std::abs(seen.r - want.r) <= 24 && std::abs(seen.g - want.g) <= 24 &&
               std::abs(seen.b - want.b) <= 24;
    };
    // Two seconds at 50 frames a second. The first picture comes a frame or two after the start (the
    // sound's priming delays it); from then on every frame shows one of the clip's pictures.
    ASSERT_GE(run.clip.size(), 80u);
    auto inClip = [&](const Rgb& seen) {
        return std::any_of(colours.begin(), colours.end(), [&](auto c) { return near(seen, c); });
    };
    const std::size_t firstPicture =
        static_cast<std::size_t>(std::find_if(run.clip.begin(), run.clip.end(), inClip) - run.clip.begin());
    ASSERT_LE(firstPicture, 2u);
    EXPECT_TRUE(near(run.clip[firstPicture], colours.front()));
    EXPECT_TRUE(near(run.clip.back(), colours.back()))
        << run.clip.back().r << " " << run.clip.back().g << " " << run.clip.back().b;
    for (std::size_t i = firstPicture; i < run.clip.size(); ++i) {
        EXPECT_TRUE(inClip(run.clip[i])) << "frame " << i;
        if (i > firstPicture) {
            EXPECT_GE(run.clip[i].b + 8, run.clip[i - 1].b) << "frame " << i << " went back";
        }
    }
    EXPECT_TRUE(run.barsBlack);
    // The view of the moment the cinematic began came back with the hall.
    ASSERT_TRUE(run.returned.has_value());
    const CQuaternion& a = run.beforeClip;
    const CQuaternion& b = *run.returned;
    EXPECT_LT(
        std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z), std::fabs(a.w - b.w)}),
        1e-5f);

    // The tower appeared behind a fade: a presented frame lies between the door's wood and the
    // parapet's stone, and the last frames are the tower's.
    ASSERT_FALSE(run.fade.empty());
    EXPECT_FALSE(run.fade.front().second);
    EXPECT_TRUE(run.fade.back().second);
    const Rgb door = run.fade.front().first;
    const Rgb tower = run.fade.back().first;
    EXPECT_GT(tower.b - door.b, 40) << "door " << door.b << " tower " << tower.b;
    const bool mixed = std::any_of(run.fade.begin(), run.fade.end(), [&](const auto& f) {
        return f.first.b > door.b + 12 && f.first.b < tower.b - 12;
    });
    EXPECT_TRUE(mixed);

    // The bell at the top ended the visit: a new one started in the hall's middle.
    EXPECT_TRUE(run.towerBellRung);
    // The bell's zone lies on the bronze of the bell the faces show, not on the stone or the sky.
    EXPECT_GT(run.bellShown.r, run.bellShown.b + 40)
        << run.bellShown.r << "," << run.bellShown.g << "," << run.bellShown.b;
    EXPECT_EQ(run.endLevel, "Hall");
    EXPECT_EQ(run.endScene, "Hall");
    EXPECT_EQ(run.endClicks, 0.0f);
}

TEST_F(DemoTest, TheDemoPlaysFromTheHallToTheTowersBellTwiceInARowEachRunAfresh) {
    CPlayer first;
    ASSERT_EQ(Run(first), 0);
    ExpectAWholeVisit(first);

    // Nothing was saved: the end of a visit leaves no quick save for the next start to resume.
    EXPECT_FALSE(fs::exists(fs::path(m_root) / "Save" / "Save.qck"));
    // The scripts' memo keys are in the ini.
    const std::string ini = Ini();
    for (const char* line : {"DemoStart=Hall", "DemoDoor=rung", "DemoEnded=1"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << " in\n" << ini;
    EXPECT_EQ(OpenFilesBelow(m_root), std::vector<std::string>{}) << "files left open";

    // The log of the run, in order.
    std::vector<std::string> log = ReadLines(m_root + "/Report.log");
    std::size_t at = FindLine(log, "Root : " + m_root);
    ASSERT_NE(at, std::string::npos);
    for (const char* next : {"CD : ", "Open BigFile : ", "Resolution : 800 600",
                             "Information ( CWarpRenderer \\ SelectVariant )"}) {
        at = FindLine(log, next, at + 1);
        EXPECT_NE(at, std::string::npos) << next;
        if (at == std::string::npos)
            break;
    }

    // The same install played again: the same visit from its start.
    CPlayer second;
    ASSERT_EQ(Run(second), 0);
    ExpectAWholeVisit(second);
    EXPECT_FALSE(fs::exists(fs::path(m_root) / "Save" / "Save.qck"));
    EXPECT_EQ(OpenFilesBelow(m_root), std::vector<std::string>{}) << "files left open";
}

// The options that the option page keeps in the ini file are read back at start: the subtitles and
// the turning speed; a value the demo does not know leaves the option as a new player has it. The
// pointer's still area is the demo's.
TEST_F(DemoTest, TheStartReadsTheOptionsBackFromTheIniFile) {
    struct Case {
        const char* stored;
        float subtitleState;
        float turnSpeed;
    };
    const Case cases[] = {
        {"", 1.0f, 1.0f},
        {"Subtitles=off\r\nSpeed=slow\r\n", 0.0f, 0.6f},
        {"Subtitles=on\r\nSpeed=fast\r\n", 1.0f, 1.6f},
        {"Subtitles=no\r\nSpeed=warp\r\n", 1.0f, 1.0f},
    };
    const std::string ini = Ini();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        {
            std::ofstream out(m_environment.IniPath(), std::ios::binary | std::ios::trunc);
            out << ini << "[OPTION]\r\n" << c.stored;
        }
        CWarpItem::Settings().turnSpeed = 1.0f;
        CPlayer run;
        float subtitleState = -1.0f;
        float turnSpeed = -1.0f;
        std::vector<int> still;
        run.instead = [&] {
            if (CurrentScene() != "Hall")
                return false;
            subtitleState = Global("SubtitleState");
            turnSpeed = CWarpItem::Settings().turnSpeed;
            const std::int32_t* zone = CWarpItem::Settings().deadZone;
            still = {zone[0], zone[1], zone[2], zone[3]};
            return true;
        };
        ASSERT_EQ(Run(run), 0);
        EXPECT_EQ(run.phase, CPlayer::EPhase::Done);
        EXPECT_EQ(subtitleState, c.subtitleState);
        EXPECT_FLOAT_EQ(turnSpeed, c.turnSpeed);
        EXPECT_EQ(still, (std::vector<int>{110, 90, 689, 509}));
    }
    CWarpItem::Settings().turnSpeed = 1.0f;
}

TEST_F(DemoTest, TheBuiltProgramStartsOnTheDemoAndQuitsWhenItsMainScriptAsks) {
    // Started as a player would, headless, with the main script that quits at once.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        ::setenv("BELVARENNE_BACKEND", "headless", 1);
        ::alarm(60);
        ::execl(BELVARENNE_PATH, BELVARENNE_PATH, "Data\\Script\\Quit.scp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(Ini().find("DemoQuit=1"), std::string::npos);
}

} // namespace
