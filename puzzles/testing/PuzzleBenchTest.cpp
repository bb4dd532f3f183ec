// The bench itself: frames on the virtual clock, the input reaching the game's snapshot, a start by
// name, script globals through a quick save.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/Game.h"
#include "game/core/PuzzleRegistry.h"
#include "game/script/testing/ScriptTestSupport.h"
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

// A stream opens its file only when it plays: each page's music is tried at its start. The horse,
// the card game and the orangery play on without it; the others are refused, and the log names the
// puzzle and the file.
TEST_F(CPuzzleTest, EachPuzzlesMissingMusicStartsItSilentOrRefusesItWithALine) {
    struct Case {
        const char* puzzle;
        const char* music;
        const char* folder;
        bool starts;
    };
    const Case cases[] = {
        {"Cheval", "CH_Music.APC", "Cheval", true},
        {"Lansquenet", "LS_Music.APC", "Lansquenet", true},
        {"Oranger", "OR_Music.APC", "Oranger", true},
        {"Toupie", "TP_Music.APC", "Toupie", false},
        {"Chambre", "RK_Music.APC", "ChambreDuRoi", false},
        {"Papier", "PP_Music.APC", "Paper", false},
        {"Golf", "MA_Music.APC", "Mail", false},
        {"Decriptage", "DC_Music.APC", "Decodage", false},
    };
    CScriptLogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.puzzle);
        bench->StopPuzzle();
        ASSERT_TRUE(bench.AddPuzzleData(c.puzzle));
        bench.SetNumber("Bourse", 100);
        bench.Remove(c.music);
        log.Clear();
        EXPECT_EQ(bench.Start(c.puzzle), c.starts);
        const std::vector<std::string> refusals = log.Matching("StartPuzzle");
        if (c.starts) {
            EXPECT_TRUE(refusals.empty());
            EXPECT_TRUE(bench.HasSound("Music")) << "kept, silent";
            continue;
        }
        EXPECT_EQ(bench.Puzzle(), nullptr);
        EXPECT_EQ(refusals,
                  (std::vector<std::string>{
                      "Erreur ( CGame \\ StartPuzzle ) : Le puzzle " + std::string(c.puzzle) +
                      " est refus\xE9, fichier introuvable : Data\\Puzzle\\" + c.folder + "\\" + c.music}));
    }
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
