// The demo's puzzle room on the data the build wrote: the zones of the card game, the orangery and
// the spinning-top game start their pages through the room's script, and the room comes back when
// each ends.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "game/core/Game.h"
#include "puzzles/demo/DemoRoomFixture.h"
#include "puzzles/lansquenet/LansquenetPuzzle.h"
#include "puzzles/oranger/OrangerPuzzle.h"
#include "puzzles/toupie/ToupiePuzzle.h"
#include "scene/level/Scene.h"

namespace {

class DemoCardGamesTest : public CDemoRoomTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(AddRoom({"Lansquenet", "Oranger", "Toupie"}));
        ASSERT_TRUE(bench.SetStrings({{575, "Bet here"}}));
        ASSERT_NO_FATAL_FAILURE(EnterRoom());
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
