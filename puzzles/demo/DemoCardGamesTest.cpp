// The demo's puzzle room on the data the build wrote: the zones of the card game, the orangery and
// the spinning-top game start their pages through the room's script, and the room comes back when
// each ends.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/core/Game.h"
#include "host/testing/HostTestSupport.h"
#include "puzzles/lansquenet/LansquenetPuzzle.h"
#include "puzzles/oranger/OrangerPuzzle.h"
#include "puzzles/testing/PuzzleTestSupport.h"
#include "puzzles/toupie/ToupiePuzzle.h"
#include "scene/level/Scene.h"
#include "tools/puzzledata/PuzzleData.h"

namespace {

class DemoCardGamesTest : public CPuzzleTest {
protected:
    void SetUp() override {
        const std::string demo = BELV_DEMO_DIR;
        bench.Add("Puzzles.lvl", CTempDir::Read(demo + "/Puzzles.lvl"));
        bench.Add("Tower.cub", CTempDir::Read(demo + "/Tower.cub"));
        bench.Add("Puzzles.scp", CTempDir::Read(std::string(BELV_SOURCE_DIR) + "/demo/scripts/Puzzles.scp"));
        // The demo's own copies of the pages' files.
        for (const char* name : {"Lansquenet", "Oranger", "Toupie"}) {
            const PuzzleDataTable* table = FindPuzzleDataTable(name);
            ASSERT_NE(table, nullptr);
            std::vector<PuzzleDataFile> files;
            ASSERT_TRUE(BuildPuzzleData(*table, &files, nullptr));
            for (const PuzzleDataFile& file : files)
                bench.Add(file.name, CTempDir::Read(demo + "/" + file.name));
        }
        ASSERT_TRUE(bench.SetStrings({{575, "Bet here"}}));
        ASSERT_TRUE(bench->LoadLevel("Data\\Level\\Puzzles.lvl"));
        ASSERT_TRUE(bench->SetStateLevel("Puzzles"));
        ASSERT_TRUE(bench->SetCurDecor("Stable"));
        ASSERT_TRUE(bench->SetCurScene("Room"));
        bench.MoveMouse(400, 300);
        bench.Frames(3);
    }
};

TEST_F(DemoCardGamesTest, EachZoneStartsItsPageAndTheRoomComesBack) {
    struct Zone {
        const char* name;
        std::function<bool(CPage*)> isItsPage;
    };
    const Zone zones[] = {
        {"cards", [](CPage* page) { return dynamic_cast<CLansquenetPuzzle*>(page) != nullptr; }},
        {"orangery", [](CPage* page) { return dynamic_cast<COrangerPuzzle*>(page) != nullptr; }},
        {"tops",
         [](CPage* page) {
             auto* tops = dynamic_cast<CToupiePuzzle*>(page);
             return tops && tops->GetPurse() == 60 && tops->GetState() != CToupiePuzzle::kEndState;
         }},
    };
    for (const Zone& zone : zones) {
        SCOPED_TRACE(zone.name);
        ASSERT_STREQ(bench->GetCurSceneName(), "Room");
        EXPECT_FALSE(
            bench->scriptManager.ZoneClicNotify(bench->GetCurScene()->GetScriptId(), zone.name, true, true));
        ASSERT_TRUE(bench.RunUntil([&] { return bench.Puzzle() != nullptr; }, 400));
        EXPECT_TRUE(zone.isItsPage(bench.Puzzle()));
        bench.Puzzle()->SetFinished();
        bench.Frame();
        EXPECT_EQ(bench.Puzzle(), nullptr);
        EXPECT_TRUE(bench.RunUntil([&] { return bench->GetCurSceneName() != nullptr; }, 400));
    }
}

} // namespace
