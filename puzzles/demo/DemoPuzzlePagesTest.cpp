// The demo's puzzle room on the data the build wrote: the zones of the fountain, the code wheels, the
// long text, the credits, the message pot and the picture start their pages through the room's
// script, and the room comes back when each ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "game/core/Game.h"
#include "game/core/GameUi.h"
#include "media/sound/SoundManager.h"
#include "puzzles/decodage/DecodagePuzzle.h"
#include "puzzles/demo/DemoRoomFixture.h"
#include "puzzles/pictures/MessagePotPuzzle.h"
#include "puzzles/pictures/VisuPuzzle.h"
#include "puzzles/scroll/ScrollPuzzle.h"
#include "puzzles/waterjet/WaterJetPuzzle.h"
#include "scene/level/Scene.h"
#include "ui/interface/Interface.h"
#include "ui/interface/testing/InterfaceTestSupport.h"

namespace {

class DemoPuzzlePagesTest : public CDemoRoomTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(AddRoom({"Eau", "Scroll", "Decriptage", "Pot", "Visu"}));
        // The demo's texts of the long text and the picture.
        ASSERT_TRUE(
            bench.SetStrings({{946, "The manor was built in three summers."}, {960, "The founder."}}));
        ASSERT_NO_FATAL_FAILURE(EnterRoom());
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

// The game turns the bar over when a page ends; the room's script sets it first, so the player finds the
// bar open after a page whether it was open or closed before.
TEST_F(DemoPuzzlePagesTest, TheRoomComesBackWithItsBarOpenWhicheverWayItWas) {
    AddInterfaceBarFiles(
        [this](const std::string& name, const std::string& bytes) { bench.Add(name, bytes); }, 800, 100);
    // The bar's files bring their own string table; the picture's subtitle back in it.
    ASSERT_TRUE(bench.SetStrings({{960, "The founder."}}));
    bench->interfaceBar = MakeGameInterfaceBar();
    auto* bar = dynamic_cast<CInterface*>(bench->interfaceBar.get());
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->Create(100, nullptr));
    for (const char* zone : {"pot", "picture"}) {
        for (const bool openBefore : {true, false}) {
            SCOPED_TRACE(std::string(zone) + (openBefore ? ", bar open" : ", bar closed"));
            ASSERT_TRUE(bar->Lock(openBefore, false));
            bench.Frames(2);
            ASSERT_EQ(bar->IsOpen(), openBefore);
            bench->scriptManager.ZoneClicNotify(bench->GetCurScene()->GetScriptId(), zone, true, true);
            ASSERT_TRUE(bench.RunUntil([&] { return bench.Puzzle() != nullptr; }, 400));
            bench.Puzzle()->SetFinished();
            bench.Frame();
            ASSERT_TRUE(bench.RunUntil([&] { return bench->GetCurSceneName() != nullptr; }, 400));
            EXPECT_TRUE(bench.RunUntil([&] { return !bar->IsSliding(); }, 2000));
            EXPECT_TRUE(bar->IsOpen());
        }
    }
}

} // namespace
