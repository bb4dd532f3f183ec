// The demo's puzzle room on the data the build wrote: the zones of the fountain, the code wheels, the
// long text, the credits, the message pot and the picture start their pages through the room's
// script, and the room comes back when each ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/core/Game.h"
#include "host/testing/HostTestSupport.h"
#include "media/sound/SoundManager.h"
#include "puzzles/decodage/DecodagePuzzle.h"
#include "puzzles/pictures/MessagePotPuzzle.h"
#include "puzzles/pictures/VisuPuzzle.h"
#include "puzzles/scroll/ScrollPuzzle.h"
#include "puzzles/testing/PuzzleTestSupport.h"
#include "puzzles/waterjet/WaterJetPuzzle.h"
#include "scene/level/Scene.h"
#include "tools/puzzledata/PuzzleData.h"

namespace {

class DemoPuzzlePagesTest : public CPuzzleTest {
protected:
    void SetUp() override {
        const std::string demo = BELV_DEMO_DIR;
        bench.Add("Puzzles.lvl", CTempDir::Read(demo + "/Puzzles.lvl"));
        bench.Add("Tower.cub", CTempDir::Read(demo + "/Tower.cub"));
        bench.Add("Puzzles.scp", CTempDir::Read(std::string(BELV_SOURCE_DIR) + "/demo/scripts/Puzzles.scp"));
        // The demo's own copies of the pages' files.
        for (const char* name : {"Eau", "Scroll", "Decriptage", "Pot", "Visu"}) {
            const PuzzleDataTable* table = FindPuzzleDataTable(name);
            ASSERT_NE(table, nullptr);
            std::vector<PuzzleDataFile> files;
            ASSERT_TRUE(BuildPuzzleData(*table, &files, nullptr));
            for (const PuzzleDataFile& file : files)
                bench.Add(file.name, CTempDir::Read(demo + "/" + file.name));
        }
        // The demo's texts of the long text and the picture.
        ASSERT_TRUE(
            bench.SetStrings({{946, "The manor was built in three summers."}, {960, "The founder."}}));
        ASSERT_TRUE(bench->LoadLevel("Data\\Level\\Puzzles.lvl"));
        ASSERT_TRUE(bench->SetStateLevel("Puzzles"));
        ASSERT_TRUE(bench->SetCurDecor("Stable"));
        ASSERT_TRUE(bench->SetCurScene("Room"));
        bench.MoveMouse(400, 300);
        bench.Frames(3);
    }
};

TEST_F(DemoPuzzlePagesTest, EachZoneStartsItsPageAndTheRoomComesBack) {
    struct Zone {
        const char* name;
        std::function<bool(CPage*)> isItsPage;
    };
    const Zone zones[] = {
        {"jets", [](CPage* page) { return dynamic_cast<CWaterJetPuzzle*>(page) != nullptr; }},
        {"wheels", [](CPage* page) { return dynamic_cast<CDecodagePuzzle*>(page) != nullptr; }},
        {"scroll",
         [](CPage* page) {
             auto* scroll = dynamic_cast<CScrollPuzzle*>(page);
             return scroll && !scroll->IsCredits();
         }},
        {"credits",
         [](CPage* page) {
             auto* scroll = dynamic_cast<CScrollPuzzle*>(page);
             return scroll && scroll->IsCredits();
         }},
        {"pot",
         [](CPage* page) {
             auto* pot = dynamic_cast<CMessagePotPuzzle*>(page);
             return pot && pot->GetPotNumber() == 2;
         }},
        {"picture", [](CPage* page) { return dynamic_cast<CVisuPuzzle*>(page) != nullptr; }},
    };
    int starts = 0;
    for (const Zone& zone : zones) {
        SCOPED_TRACE(zone.name);
        ASSERT_STREQ(bench->GetCurSceneName(), "Room");
        EXPECT_FALSE(
            bench->scriptManager.ZoneClicNotify(bench->GetCurScene()->GetScriptId(), zone.name, true, true));
        ASSERT_TRUE(bench.RunUntil([&] { return bench.Puzzle() != nullptr; }, 400));
        EXPECT_TRUE(zone.isItsPage(bench.Puzzle()));
        EXPECT_EQ(bench.Number("DemoPuzzleStarts"), static_cast<float>(++starts));
        bench.Puzzle()->SetFinished();
        bench.Frame();
        EXPECT_EQ(bench.Puzzle(), nullptr);
        // A stopped page brings the room back at once, or after the fades the long text guards.
        EXPECT_TRUE(bench.RunUntil([&] { return bench->GetCurSceneName() != nullptr; }, 400));
    }
}

} // namespace
