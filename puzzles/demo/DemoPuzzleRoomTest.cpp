// The demo's puzzle room on the data the build wrote: the click on the horse's zone starts the horse
// harness through the room's script, and when the puzzle ends the room comes back as it was; the
// floor's way out leads back to the hall.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/core/Game.h"
#include "puzzles/cheval/ChevalPuzzle.h"
#include "puzzles/demo/DemoRoomFixture.h"
#include "scene/level/Scene.h"
#include "tools/puzzledata/PuzzleData.h"

namespace {

class DemoPuzzleRoomTest : public CDemoRoomTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(AddRoom({"Cheval"}));
        ASSERT_TRUE(bench.SetStrings(FindPuzzleDataTable("Cheval")->strings));
        ASSERT_NO_FATAL_FAILURE(EnterRoom());
    }
};

TEST_F(DemoPuzzleRoomTest, TheHorseZoneStartsTheHorseAndTheRoomComesBack) {
    ASSERT_STREQ(bench->GetCurSceneName(), "Room");
    ASSERT_TRUE(bench->GetCurScene()->HasScript());
    CQuaternion before;
    CVector3 position;
    float fov = 0;
    bench->GetCurScene()->GetCurrentView(&before, &position, &fov);

    // The horse's zone clicked: the room's script hears it as the zone tells it, and refuses the
    // zone's own jump.
    EXPECT_FALSE(
        bench->scriptManager.ZoneClicNotify(bench->GetCurScene()->GetScriptId(), "horse", true, true));
    ASSERT_TRUE(bench.RunUntil([&] { return bench.Puzzle() != nullptr; }, 400));
    CChevalPuzzle* horse = bench.PuzzleAs<CChevalPuzzle>();
    ASSERT_NE(horse, nullptr);
    EXPECT_EQ(bench.Number("DemoPuzzleStarts"), 1.0f);
    EXPECT_EQ(bench->screenWidth, 640);
    EXPECT_EQ(bench->GetCurSceneName(), nullptr) << "the room is left while the puzzle runs";

    // The page's last click near its left edge, where the room's view would turn.
    bench.MoveMouse(60, 230);
    bench.Frame();
    horse->SetFinished();
    bench.Frame();
    EXPECT_EQ(bench.Puzzle(), nullptr);
    // The room put the pointer back in the middle of the screen, where the view stands still.
    EXPECT_EQ(bench->input.mouse.x, 400);
    EXPECT_EQ(bench->input.mouse.y, 300);
    EXPECT_EQ(bench->screenWidth, 800);
    ASSERT_STREQ(bench->GetCurSceneName(), "Room");
    CQuaternion after;
    float fovAfter = 0;
    bench->GetCurScene()->GetCurrentView(&after, &position, &fovAfter);
    EXPECT_NEAR(std::fabs(before.x * after.x + before.y * after.y + before.z * after.z + before.w * after.w),
                1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(fovAfter, fov);
}

TEST_F(DemoPuzzleRoomTest, TheFloorsWayOutLeadsBackToTheHallsMiddle) {
    bench.Add("Hall.lvl", CTempDir::Read(std::string(BELV_DEMO_DIR) + "/Hall.lvl"));
    const int script = bench->GetCurScene()->GetScriptId();
    EXPECT_FALSE(bench->scriptManager.ZoneClicNotify(script, "hall", true, false));
    EXPECT_STREQ(bench->GetCurLevelName(), "Puzzles") << "passing over it goes nowhere";
    // The click: the hall's level, its middle, looking away from the archway; no puzzle.
    EXPECT_FALSE(bench->scriptManager.ZoneClicNotify(script, "hall", true, true));
    ASSERT_TRUE(bench.RunUntil(
        [&] {
            const char* scene = bench->GetCurSceneName();
            return scene && std::string(scene) == "Hall";
        },
        400));
    EXPECT_STREQ(bench->GetCurLevelName(), "Hall");
    EXPECT_STREQ(bench->GetCurDecorName(), "Manor");
    EXPECT_EQ(bench.Puzzle(), nullptr);
    EXPECT_EQ(bench.Number("DemoPuzzleStarts"), 0.0f);
}

TEST_F(DemoPuzzleRoomTest, ThePointerIsTheHandOverAZoneAndTheArrowElsewhere) {
    // The pointer's two cursors, as the demo's main script sets them.
    const std::string demo = BELV_DEMO_DIR;
    bench.Add("Arrow.spr", CTempDir::Read(demo + "/Arrow.spr"), false);
    bench.Add("Hand.spr", CTempDir::Read(demo + "/Hand.spr"));
    ASSERT_TRUE(bench->AllocCursor(2));
    ASSERT_TRUE(bench->SetCursor(0, "Data\\Interface\\Cursor\\Arrow.spr"));
    ASSERT_TRUE(bench->SetCursor(1, "Data\\Interface\\Cursor\\Hand.spr"));
    const int script = bench->GetCurScene()->GetScriptId();
    struct Step {
        bool over;
        bool click;
        int cursor;
    } steps[] = {{true, false, 1}, {false, false, 0}, {true, false, 1}, {true, true, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.over) + std::to_string(step.click));
        EXPECT_FALSE(bench->scriptManager.ZoneClicNotify(script, "horse", step.over, step.click));
        EXPECT_EQ(bench->currentCursor, step.cursor);
    }
    // The way back to the hall is a zone like the others.
    EXPECT_FALSE(bench->scriptManager.ZoneClicNotify(script, "hall", true, false));
    EXPECT_EQ(bench->currentCursor, 1);
    EXPECT_FALSE(bench->scriptManager.ZoneClicNotify(script, "hall", false, false));
    EXPECT_EQ(bench->currentCursor, 0);
}

} // namespace
