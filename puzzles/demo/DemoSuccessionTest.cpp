// The demo's puzzle room on the data the build wrote: the succession zone starts the portraits
// through the room's script, their introduction speaks from the demo's dialogue index, and the room
// comes back when the page ends.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "game/core/Game.h"
#include "puzzles/demo/DemoRoomFixture.h"
#include "puzzles/succession/SuccessionPuzzle.h"
#include "scene/level/Scene.h"
#include "tools/puzzledata/PuzzleData.h"
#include "ui/testing/UiTestSupport.h"

namespace {

class DemoSuccessionTest : public CDemoRoomTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(AddRoom({"Succession"}));
        // The demo's own line 796, as demo/dialogs.txt gives it.
        const PuzzleDataTable* table = FindPuzzleDataTable("Succession");
        ASSERT_NE(table, nullptr);
        ASSERT_NO_FATAL_FAILURE(UseDemoDialogues(table->strings));
        ASSERT_NO_FATAL_FAILURE(EnterRoom());
    }
};

TEST_F(DemoSuccessionTest, TheZoneStartsThePortraitsAndTheRoomComesBack) {
    ASSERT_STREQ(bench->GetCurSceneName(), "Room");
    EXPECT_FALSE(
        bench->scriptManager.ZoneClicNotify(bench->GetCurScene()->GetScriptId(), "succession", true, true));
    ASSERT_TRUE(bench.RunUntil([&] { return bench.Puzzle() != nullptr; }, 400));
    auto* page = bench.PuzzleAs<CSuccessionPuzzle>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->IsIntroShown());
    EXPECT_TRUE(bench.RunUntil([&] { return !page->IsIntroShown(); }, 5000));
    page->SetFinished();
    bench.Frame();
    EXPECT_EQ(bench.Puzzle(), nullptr);
    EXPECT_TRUE(bench.RunUntil([&] { return bench->GetCurSceneName() != nullptr; }, 400));
}

} // namespace
