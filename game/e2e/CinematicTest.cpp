// The demo's cinematic as the screen shows it: every frame presented from the click that starts it to
// the hall that follows it, headless on the virtual clock, read row by row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "engine/display/testing/DisplayTestSupport.h"
#include "engine/input/InputState.h"
#include "engine/platform/Task.h"
#include "game/core/Game.h"
#include "game/core/GameMain.h"
#include "game/core/testing/DemoPlayTestSupport.h"
#include "game/core/testing/GameTestSupport.h"
#include "host/Messages.h"
#include "host/Time.h"
#include "host/WinMM.h"
#include "host/testing/HostTestSupport.h"
#include "media/sound/Apc.h"
#include "media/sound/SoundLibrary.h"
#include "scene/video/VideoPlayer.h"
#include "tools/demo/DemoCinematic.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kTurnMicros = 20'000;
constexpr int kMaxTurns = 1200;
// The column the rows are read in: the middle of the screen.
constexpr int kColumn = 400;

std::string Text(const char* s) {
    return s ? s : "";
}

// One presented frame, as the column in the middle of the screen shows it.
struct CShown {
    int turn = 0;
    std::uint64_t micros = 0;
    // What the game was doing: a cinematic shown (and whether its player had confirmed the end), else
    // the level current.
    bool video = false;
    bool ended = false;
    std::string level;
    // The first and last rows of the column that are not black (-1: all black), and the colour of the
    // middle of the screen.
    int firstLit = -1;
    int lastLit = -1;
    ShownRgb middle{0, 0, 0};
    int width = 0;
    int height = 0;
};

// Drives the demo to its cinematic (the hall's door, then a click on the door) and records every
// presented frame from that click until the hall has been back for a while.
struct CViewer {
    enum class EPhase { Boot, ToDoor, Watch, Done };
    CHeadlessDisplay* display = nullptr;
    EPhase phase = EPhase::Boot;
    int turns = 0;
    int phaseTurns = 0;
    int clickStep = 0;
    bool gaveUp = false;
    bool clicked = false;
    bool videoSeen = false;
    bool videoOver = false;
    int turnsAfter = 0;
    std::vector<CShown> shown;
    std::string lastScene;

    void Tick();
    void See(const CHeadlessFrame& frame);
    void Next(EPhase next) {
        phase = next;
        phaseTurns = 0;
    }
    void Click(std::pair<int, int> at, EPhase next);
};

CViewer* gViewer = nullptr;

void ViewerTick(CTask&) {
    gViewer->Tick();
}

void CViewer::Click(std::pair<int, int> at, EPhase next) {
    if (StepDemoClick(*display, at, phaseTurns, clickStep))
        Next(next);
}

void CViewer::See(const CHeadlessFrame& frame) {
    if (!clicked)
        return;
    CGame* game = GetGame();
    CShown s;
    s.turn = turns;
    s.micros = HostClockMicroseconds();
    s.video = game->videoPlaying;
    s.ended = game->videoPlayer && game->videoPlayer->HasEnded();
    s.level = Text(game->GetCurLevelName());
    s.width = frame.width;
    s.height = frame.height;
    for (int y = 0; y < frame.height; ++y) {
        if (frame.PixelAt(kColumn, y) != 0) {
            if (s.firstLit < 0)
                s.firstLit = y;
            s.lastLit = y;
        }
    }
    s.middle = ShownColour(frame, frame.width / 2, frame.height / 2);
    shown.push_back(s);
}

void CViewer::Tick() {
    HostAdvanceClockAndTimers(kTurnMicros);
    ++turns;
    ++phaseTurns;
    if (turns > kMaxTurns && !gaveUp) {
        gaveUp = true;
        PostQuitMessage(0);
        return;
    }
    CGame* game = GetGame();
    const std::string scene = Text(game->GetCurSceneName());
    lastScene = scene;
    switch (phase) {
    case EPhase::Boot:
        // The hall a while, its first fades over; the door lies under the middle of the screen.
        if (clickStep == 0 && (scene != "Hall" || phaseTurns < 40))
            return;
        Click({400, 300}, EPhase::ToDoor);
        return;
    case EPhase::ToDoor:
        if (clickStep == 0 && (scene != "Door" || phaseTurns < 60))
            return;
        if (clickStep == 2 && phaseTurns % 4 == 0)
            clicked = true;
        Click({400, 300}, EPhase::Watch);
        return;
    case EPhase::Watch:
        videoSeen = videoSeen || game->videoPlaying;
        if (videoSeen && !game->videoPlaying)
            videoOver = true;
        if (videoOver && ++turnsAfter >= 30) {
            Next(EPhase::Done);
            PostQuitMessage(0);
        }
        if (phaseTurns > 600 && !videoSeen) {
            Next(EPhase::Done);
            PostQuitMessage(0);
        }
        return;
    case EPhase::Done:
        return;
    }
}

class CinematicTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(fs::path(BELV_DEMO_DIR) / "Install.ins")) << BELV_DEMO_DIR;
        m_root = CopyDemo(BELV_DEMO_DIR, m_copy.Path(), m_environment);
        ASSERT_EQ(::getcwd(m_cwd, sizeof m_cwd), m_cwd);
        ASSERT_EQ(::chdir(m_root.c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(::chdir(m_cwd), 0); }

    void Run(CViewer& viewer) {
        gViewer = &viewer;
        RunDemoProgram(&ViewerTick, [&viewer](CHeadlessDisplay& display) {
            viewer.display = &display;
            display.SetPresentObserver([&viewer](const CHeadlessFrame& frame) { viewer.See(frame); });
        });
        gViewer = nullptr;
    }

    CGameEnvironmentScope m_environment;
    CTempDir m_copy;
    std::string m_root;
    char m_cwd[4096] = {};
};

bool Near(const ShownRgb& seen, std::uint32_t colour) {
    const ShownRgb want{static_cast<int>(colour >> 16 & 0xFF), static_cast<int>(colour >> 8 & 0xFF),
                        static_cast<int>(colour & 0xFF)};
    return std::abs(seen.r - want.r) <= 24 && std::abs(seen.g - want.g) <= 24 &&
           std::abs(seen.b - want.b) <= 24;
}

std::string Describe(const CShown& s) {
    char text[160];
    std::snprintf(text, sizeof text, "turn %d at %llu ms: %s%s, rows %d-%d, middle %d,%d,%d", s.turn,
                  static_cast<unsigned long long>(s.micros / 1000), s.video ? "cinematic" : s.level.c_str(),
                  s.ended ? " (ended)" : "", s.firstLit, s.lastLit, s.middle.r, s.middle.g, s.middle.b);
    return text;
}

TEST_F(CinematicTest, EveryPictureOfTheClipIsPresentedAtOnePlaceUntilTheCutToTheHall) {
    CViewer viewer;
    Run(viewer);
    ASSERT_FALSE(viewer.gaveUp) << "stuck in phase " << static_cast<int>(viewer.phase) << " in "
                                << viewer.lastScene;
    ASSERT_TRUE(viewer.videoSeen);
    ASSERT_TRUE(viewer.videoOver);

    // The presents from the click on: the hall's door, the clip, the hall again.
    const std::vector<CShown>& shown = viewer.shown;
    const auto clipBegin = std::find_if(shown.begin(), shown.end(), [](const CShown& s) { return s.video; });
    ASSERT_NE(clipBegin, shown.end());
    const auto clipEnd = std::find_if(clipBegin, shown.end(), [](const CShown& s) { return !s.video; });
    ASSERT_NE(clipEnd, shown.end()) << "nothing presented after the clip";
    const std::vector<CShown> clip(clipBegin, clipEnd);
    // Up to the clip the door's view is shown whole.
    ASSERT_NE(clipBegin, shown.begin());
    const CShown& before = *(clipBegin - 1);
    EXPECT_EQ(before.level, "Hall") << Describe(before);
    EXPECT_EQ(before.firstLit, 0) << Describe(before);
    EXPECT_EQ(before.lastLit, 599) << Describe(before);

    // The 640x360 picture lies in rows 60-419 of the 640x480 frame, stretched onto the 800x600
    // screen: rows 75-524, between bars of 75 rows. Every present of the clip shows a picture of it
    // there, from the first picture (nothing is presented before it comes) to the last.
    const std::vector<std::uint32_t> colours = DemoCinematicClip().frameColours;
    ASSERT_GE(clip.size(), 70u);
    EXPECT_TRUE(Near(clip.front().middle, colours.front())) << Describe(clip.front());
    EXPECT_TRUE(Near(clip.back().middle, colours.back())) << Describe(clip.back());
    for (std::size_t i = 0; i < clip.size(); ++i) {
        const CShown& s = clip[i];
        EXPECT_EQ(s.width, 800);
        EXPECT_EQ(s.height, 600);
        EXPECT_EQ(s.firstLit, 75) << Describe(s);
        EXPECT_EQ(s.lastLit, 524) << Describe(s);
        EXPECT_TRUE(std::any_of(colours.begin(), colours.end(), [&](auto c) { return Near(s.middle, c); }))
            << Describe(s);
        if (i > 0) {
            // One present a frame, in order: no frame of the clip goes unpresented, and two presents in
            // one frame (while the end is confirmed) show the same picture.
            EXPECT_LE(s.turn - clip[i - 1].turn, 1) << Describe(s);
            EXPECT_GE(s.middle.b + 8, clip[i - 1].middle.b) << Describe(s) << " went back";
            if (s.turn == clip[i - 1].turn) {
                EXPECT_EQ(s.middle.b, clip[i - 1].middle.b) << Describe(s);
            }
        }
    }

    // The cut: the present after the clip's last picture is the hall's, whole, with no bar.
    const CShown& after = *clipEnd;
    EXPECT_EQ(after.level, "Hall") << Describe(after);
    EXPECT_EQ(after.firstLit, 0) << Describe(after);
    EXPECT_EQ(after.lastLit, 599) << Describe(after);
    EXPECT_FALSE(Near(after.middle, colours.back())) << Describe(after);
}

} // namespace
