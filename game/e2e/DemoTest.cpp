// The demo played end to end, headless and in process on the virtual clock, on a copy of the demo
// data in a temporary folder: the whole program runs from its entry to its exit, driven by a task
// of the scheduler that plays the player's part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "engine/display/testing/DisplayTestSupport.h"
#include "engine/math/Camera.h"
#include "engine/math/Quaternion.h"
#include "engine/math/SceneNode.h"
#include "engine/platform/Task.h"
#include "game/core/Game.h"
#include "game/core/GameMain.h"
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
struct Rgb {
    int r, g, b;
};
Rgb ColourOf(const CHeadlessFrame& frame, int x, int y) {
    const DWORD p = frame.PixelAt(x, y);
    if (frame.greenMask == 0x03E0)
        return {static_cast<int>((p >> 10) & 31) << 3, static_cast<int>((p >> 5) & 31) << 3,
                static_cast<int>(p & 31) << 3};
    return {static_cast<int>((p >> 11) & 31) << 3, static_cast<int>((p >> 5) & 63) << 2,
            static_cast<int>(p & 31) << 3};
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

// Where the sample point lies on the hall's north face and the tower's south face, away from the
// letters.
constexpr int kSampleX = 40;
constexpr int kSampleY = 40;

// What the player does and sees in one run.
struct CPlayer {
    enum class EPhase { Boot, TurnRight, Settle, Press, Release, Wait };

    // Set for the run.
    CHeadlessDisplay* display = nullptr;
    bool playHall = true;

    EPhase phase = EPhase::Boot;
    int turns = 0;
    int phaseTurns = 0;
    int presents = 0;
    bool gaveUp = false;
    std::string firstLevel;
    bool hallEverCurrent = false;

    // The turn of the view; the view while the hall is first shown (the main script puts the pointer
    // in the middle of the screen, where the view stands still).
    CQuaternion settled;
    int hallTurns = 0;
    CQuaternion before;
    CQuaternion after;
    std::vector<BYTE> framesBefore;
    std::vector<BYTE> framesAfter;

    // The click.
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

    void Tick();
    void SeeCinematic(const CHeadlessFrame& frame, bool ended);
    void Next(EPhase next) {
        phase = next;
        phaseTurns = 0;
    }
};

CPlayer* gPlayer = nullptr;

void PlayerTick(CTask&) {
    gPlayer->Tick();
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
    CGame* game = GetGame();
    const std::string level = Text(game->GetCurLevelName());
    if (firstLevel.empty())
        firstLevel = level;
    hallEverCurrent = hallEverCurrent || level == "Hall";
    const bool presented = display->PresentCount() != presents;
    presents = display->PresentCount();

    switch (phase) {
    case EPhase::Boot:
        // The hall, shown a while so that the first fades are over.
        if (!playHall || Text(game->GetCurSceneName()) != "Hall")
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
        if (phaseTurns < 10)
            return;
        display->QueueMouseButton(0, true);
        Next(EPhase::Press);
        return;
    case EPhase::Press:
        if (phaseTurns < 3)
            return;
        display->QueueMouseButton(0, false);
        Next(EPhase::Release);
        return;
    case EPhase::Release:
    case EPhase::Wait: {
        float rung = 0.0f;
        GetScriptGlobalNumber("DemoDoorRung", rung);
        if (rung == 1.0f && !doorRung) {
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
        fade.push_back({ColourOf(frame, kSampleX, kSampleY), level == "Tower"});
        return;
    }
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
        std::optional<int> code;
        {
            CDisplayTestScope display;
            CScopedTestGame game;
            player.display = display.Headless();
            gPlayer = &player;
            CTask task;
            task.m_tickCallback = CCallback<CTask>(&PlayerTick);
            task.Start();
            arguments.insert(arguments.begin(), "belvarenne");
            std::vector<char*> argv;
            for (std::string& a : arguments)
                argv.push_back(a.data());
            try {
                BelvarenneMain(static_cast<int>(argv.size()), argv.data());
            } catch (const CProcessEnded& ended) {
                code = ended.code;
            }
            task.Stop();
            gPlayer = nullptr;
            EXPECT_FALSE(game->created) << "Destroy ran";
        }
        // The process would end here and take the sound device with it.
        GetSoundLibrary().Shutdown();
        Adpcm_ResetForTest();
        EXPECT_TRUE(code.has_value()) << "the program did not end";
        return code.value_or(-1);
    }

    std::string Ini() const { return CTempDir::Read(m_environment.IniPath()); }

    CGameEnvironmentScope m_environment;
    CTempDir m_copy;
    std::string m_root;
    char m_cwd[4096] = {};
};

TEST_F(DemoTest, TheDemoPlaysFromTheHallToTheTowerSavesQuitsAndResumesInTheTower) {
    CPlayer first;
    ASSERT_EQ(Run(first), 0);
    ASSERT_FALSE(first.gaveUp) << "the demo did not end by itself; phase " << static_cast<int>(first.phase);

    // Global.scp made the hall current first.
    EXPECT_EQ(first.firstLevel, "Hall") << "after " << first.turns << " turns";
    // Untouched, the view stood still; the mouse held at the edge turned it, and the presented pixels
    // show it.
    EXPECT_LT(AngleBetween(first.settled, first.before), 1e-4f);
    EXPECT_GT(AngleBetween(first.before, first.after), 0.1f);
    EXPECT_NE(first.framesBefore, first.framesAfter);
    // The click on the door: the script set its global and rang the bell.
    EXPECT_TRUE(first.doorRung);
    EXPECT_TRUE(first.bellPlaying);

    // Then the cinematic of the climb, with no level current, and the hall back after it before the
    // tower.
    EXPECT_EQ(first.levelsAfterClick, (std::vector<std::string>{"Hall", "cinematic", "Hall", "Tower"}));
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
    ASSERT_GE(first.clip.size(), 80u);
    auto inClip = [&](const Rgb& seen) {
        return std::any_of(colours.begin(), colours.end(), [&](auto c) { return near(seen, c); });
    };
    const std::size_t firstPicture = static_cast<std::size_t>(
        std::find_if(first.clip.begin(), first.clip.end(), inClip) - first.clip.begin());
    ASSERT_LE(firstPicture, 2u);
    EXPECT_TRUE(near(first.clip[firstPicture], colours.front()));
    EXPECT_TRUE(near(first.clip.back(), colours.back()))
        << first.clip.back().r << " " << first.clip.back().g << " " << first.clip.back().b;
    for (std::size_t i = firstPicture; i < first.clip.size(); ++i) {
        EXPECT_TRUE(inClip(first.clip[i])) << "frame " << i;
        if (i > firstPicture) {
            EXPECT_GE(first.clip[i].b + 8, first.clip[i - 1].b) << "frame " << i << " went back";
        }
    }
    EXPECT_TRUE(first.barsBlack);
    // The view of the moment the cinematic began came back with the hall.
    ASSERT_TRUE(first.returned.has_value());
    const CQuaternion& a = first.beforeClip;
    const CQuaternion& b = *first.returned;
    EXPECT_LT(
        std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z), std::fabs(a.w - b.w)}),
        1e-5f);
    EXPECT_GT(AngleBetween(first.settled, b), 0.1f) << "the view of the turn, not the level's own";

    // The tower appeared behind a fade: a presented frame mixes the hall's north (red) and the
    // tower's south (orange), and the last frames are the tower's.
    ASSERT_FALSE(first.fade.empty());
    EXPECT_FALSE(first.fade.front().second);

    const Rgb hall = first.fade.front().first;
    const Rgb tower = first.fade.back().first;
    EXPECT_TRUE(first.fade.back().second);
    EXPECT_GT(tower.g - hall.g, 40) << "hall " << hall.g << " tower " << tower.g;
    const bool mixed = std::any_of(first.fade.begin(), first.fade.end(), [&](const auto& f) {
        return f.first.g > hall.g + 12 && f.first.g < tower.g - 12;
    });
    EXPECT_TRUE(mixed);

    // The tower's script saved to the quick slot; the scripts' memo keys are in the ini.
    EXPECT_TRUE(fs::exists(fs::path(m_root) / "Save" / "Save.qck"));
    const std::string ini = Ini();
    for (const char* line : {"DemoStart=Hall", "DemoDoor=rung", "DemoSaved=Tower"})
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

    // A second run resumes from the quick save in the tower; the hall is never current.
    CPlayer second;
    second.playHall = false;
    ASSERT_EQ(Run(second), 0);
    EXPECT_FALSE(second.gaveUp);
    EXPECT_EQ(second.firstLevel, "Tower");
    EXPECT_FALSE(second.hallEverCurrent);
    EXPECT_NE(Ini().find("DemoStart=Tower"), std::string::npos);
    EXPECT_EQ(OpenFilesBelow(m_root), std::vector<std::string>{}) << "files left open";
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
