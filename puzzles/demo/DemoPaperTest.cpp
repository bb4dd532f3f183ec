// The demo's puzzle room on the data the build wrote: the zone overhead toward the south starts the
// paper puzzle through the room's script, with the pieces' names of the demo's texts, and the room
// comes back when it ends.
#include <gtest/gtest.h>

#include "game/core/Game.h"
#include "puzzles/demo/DemoRoomFixture.h"
#include "puzzles/paper/PaperPuzzle.h"
#include "scene/level/Scene.h"

namespace {

class DemoPaperTest : public CDemoRoomTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(AddRoom({"Papier"}));
        ASSERT_TRUE(bench.SetStrings({{921, "A page of the steward's accounts"}}));
        ASSERT_NO_FATAL_FAILURE(EnterRoom());
    }
};

TEST_F(DemoPaperTest, ThePaperZoneStartsThePageAndTheRoomComesBack) {
    ASSERT_STREQ(bench->GetCurSceneName(), "Room");
    EXPECT_FALSE(
        bench->scriptManager.ZoneClicNotify(bench->GetCurScene()->GetScriptId(), "paper", true, true));
    ASSERT_TRUE(bench.RunUntil([&] { return bench.Puzzle() != nullptr; }, 400));
    CPaperPuzzle* paper = bench.PuzzleAs<CPaperPuzzle>();
    ASSERT_NE(paper, nullptr);
    EXPECT_EQ(paper->GetState(), CPaperPuzzle::kDealing);
    EXPECT_EQ(bench.Number("DemoPuzzleStarts"), 1.0f);
    paper->SetFinished();
    bench.Frame();
    EXPECT_EQ(bench.Puzzle(), nullptr);
    EXPECT_TRUE(bench.RunUntil([&] { return bench->GetCurSceneName() != nullptr; }, 400));
}

} // namespace
