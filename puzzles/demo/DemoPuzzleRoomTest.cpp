// The demo's puzzle room on the data the build wrote: the click on the horse's zone starts the horse
// harness through the room's script, and when the puzzle ends the room comes back as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/core/Game.h"
#include "host/testing/HostTestSupport.h"
#include "puzzles/cheval/ChevalPuzzle.h"
#include "puzzles/testing/PuzzleTestSupport.h"
#include "scene/level/Scene.h"
#include "tools/puzzledata/PuzzleData.h"

namespace {

class DemoPuzzleRoomTest : public CPuzzleTest {
protected:
    void SetUp() override {
        const std::string demo = BELV_DEMO_DIR;
        bench.Add("Puzzles.lvl", CTempDir::Read(demo + "/Puzzles.lvl"));
        bench.Add("Tower.cub", CTempDir::Read(demo + "/Tower.cub"));
        bench.Add("Puzzles.scp", CTempDir::Read(std::string(BELV_SOURCE_DIR) + "/demo/scripts/Puzzles.scp"));
        const PuzzleDataTable* horse = FindPuzzleDataTable("Cheval");
        ASSERT_NE(horse, nullptr);
        std::vector<PuzzleDataFile> files;
        ASSERT_TRUE(BuildPuzzleData(*horse, &files, nullptr));
        // The demo's own copies of the horse's files.
        for (const PuzzleDataFile& file : files)
            bench.Add(file.name, CTempDir::Read(demo + "/" + file.name));
        ASSERT_TRUE(bench.SetStrings(horse->strings));
        ASSERT_TRUE(bench->LoadLevel("Data\\Level\\Puzzles.lvl"));
        ASSERT_TRUE(bench->SetStateLevel("Puzzles"));
        ASSERT_TRUE(bench->SetCurDecor("Stable"));
        ASSERT_TRUE(bench->SetCurScene("Room"));
        bench.MoveMouse(400, 300);
        bench.Frames(3);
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

    horse->SetFinished();
    bench.Frame();
    EXPECT_EQ(bench.Puzzle(), nullptr);
    EXPECT_EQ(bench->screenWidth, 800);
    ASSERT_STREQ(bench->GetCurSceneName(), "Room");
    CQuaternion after;
    float fovAfter = 0;
    bench->GetCurScene()->GetCurrentView(&after, &position, &fovAfter);
    EXPECT_NEAR(std::fabs(before.x * after.x + before.y * after.y + before.z * after.z + before.w * after.w),
                1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(fovAfter, fov);
}

} // namespace
