// The bench itself: frames on the virtual clock, the input reaching the game's snapshot, a start by
// name, script globals through a quick save.
#include <gtest/gtest.h>

#include "game/core/Game.h"
#include "game/core/PuzzleRegistry.h"
#include "puzzles/testing/PuzzleTestSupport.h"

namespace {

TEST_F(CPuzzleTest, InputAndTimeReachTheGameFrameByFrame) {
    bench.MoveMouse(123, 45);
    bench.SetButton(true);
    bench.SetEscape(true);
    const int before = bench->frameMs;
    bench.Frame(100);
    EXPECT_EQ(bench->frameMs - before, 100);
    EXPECT_EQ(bench->input.mouse.x, 123);
    EXPECT_EQ(bench->input.mouse.y, 45);
    EXPECT_TRUE(bench->input.buttons[CInputState::kButtonMouseLeft].current);
    EXPECT_TRUE(bench->input.buttons[CInputState::kButtonEscape].current);
    bench.PressEscape();
    EXPECT_FALSE(bench->input.buttons[CInputState::kButtonEscape].current);
    EXPECT_TRUE(bench->input.buttons[CInputState::kButtonEscape].previous);
    int frames = 0;
    EXPECT_TRUE(bench.RunUntil([&] { return ++frames == 5; }, 1000));
    EXPECT_FALSE(bench.RunUntil([] { return false; }, 200, 50));
}

TEST_F(CPuzzleTest, AnUnknownOrFailingPuzzleLeavesTheLevelCurrent) {
    EXPECT_FALSE(bench.Start("Nothing"));
    RegisterPuzzleFactory("Failing", [] { return std::unique_ptr<CPage>(); });
    EXPECT_FALSE(bench.Start("Failing"));
    RegisterPuzzleFactory("Failing", nullptr);
    bench.Frame();
    EXPECT_STREQ(bench->GetCurSceneName(), "hall");
    EXPECT_EQ(bench->lowResDepth, 0);
}

TEST_F(CPuzzleTest, AQuickSaveGivesTheRegisteredGlobalsBack) {
    bench.SetNumber("Score", 12);
    bench.SetText("Name", "horse");
    ASSERT_TRUE(bench->saveManager->AddVariableSav("Score", 1));
    ASSERT_TRUE(bench->saveManager->AddVariableSav("Name", 2));
    ASSERT_TRUE(bench.QuickSaveReadBack());
    EXPECT_EQ(bench.Number("Score"), 12.0f);
    EXPECT_EQ(bench.Text("Name"), "horse");
}

} // namespace
