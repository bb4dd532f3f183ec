/*
 * Plays the garden page through a test bench, mostly from start to finish, and checks what it
 * leaves behind. Each fixture installs the bar's files, the puzzle's data and a dialogue file,
 * then builds the real interface bar that the page needs. The tests set the visit and score
 * variables, start the page, run frames until a condition holds and click answers where the bar
 * has laid them out. The results are read from the script variables, the page's getters, the
 * sounds and the bar.
 */
#include "puzzles/garden/GardenPuzzle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/core/Game.h"
#include "game/script/testing/ScriptTestSupport.h"
#include "puzzles/testing/PuzzleTestSupport.h"
#include "scene/video/VideoPlayer.h"
#include "tools/puzzledata/PuzzleData.h"
#include "tools/video/ClipWriter.h"
#include "ui/interface/Interface.h"
#include "ui/interface/testing/InterfaceTestSupport.h"
#include "ui/testing/UiTestSupport.h"

namespace {

// The CD layout: the bar is made for the 640x480 screen the page runs on.
class GardenTest : public ::testing::Test {
protected:
    // The order matters: the files must be in place before the dialogue manager and the bar are
    // created from them, and the bar must exist before a test starts the page, which refuses to
    // run without one. The ASSERT lines keep a test from running on a broken set-up.
    void SetUp() override {
        AddInterfaceBarFiles(
            [this](const std::string& name, const std::string& bytes) { bench.Add(name, bytes); }, 640, 100);
        ASSERT_TRUE(bench.AddPuzzleData("Garden"));
        const PuzzleDataTable* table = FindPuzzleDataTable("Garden");
        ASSERT_NE(table, nullptr);
        std::map<std::uint32_t, std::pair<std::string, std::string>> lines;
        for (const auto& [id, line] : table->dialogues)
            lines[id] = {"C:\\" + line.first, line.second};
        bench.Add("Dialog.bin", UiDialogFile(lines));
        ASSERT_TRUE(bench->dialogManager.Create(UiDataPath("Dialog.bin").c_str()));
        bench->interfaceBar = MakeGameInterfaceBar();
        bar = dynamic_cast<CInterface*>(bench->interfaceBar.get());
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(bar->Create(100, nullptr));
    }
    CGardenPuzzle* Page() { return bench.PuzzleAs<CGardenPuzzle>(); }
    // Both variables are set before the start because the page reads them while it is being made.
    // For visit 0 the score given here has no effect.
    bool Start(int visit, int score) {
        bench.SetNumber("NbVisiteGD", static_cast<float>(visit));
        bench.SetNumber("ScoreGD", static_cast<float>(score));
        return bench.Start("Garden");
    }
    // Waits for the answer among the bar's lines and clicks it.
    void AnswerWith(int id) {
        // The answer is looked up by dialogue id, since its place varies: the second question of
        // visit 2 lists 200 before 198. A failed ASSERT leaves only this helper, and the calling
        // test runs on.
        int line = -1;
        ASSERT_TRUE(bench.RunUntil(
            [&] {
                // The mouse stays still while a voice speaks.
                if (!Page() || !bar->IsQuestionShown() || bench->input.mouseFrozen)
                    return false;
                for (int i = 0; i < CInterface::kAnswerLineCount; ++i)
                    if (bar->GetLine(i).kind == CInterface::kKindAnswer && bar->GetLine(i).dialogId == id)
                        line = i;
                return line != -1;
            },
            20000))
            << id;
        const CTxtItem& text = bar->GetLine(line).text;
        // The mouse is moved there first: the bar freezes the mouse for a frame after a voice.
        const int x = text.GetX() + 4;
        const int y = text.GetY() + text.GetHeight() / 2;
        bench.MoveMouse(x, y);
        bench.Frames(2);
        bench.Click(x, y);
    }
    bool RunToEnd() {
        return bench.RunUntil([&] { return bench.Puzzle() == nullptr; }, 60000);
    }

    CPuzzleBench bench{false};
    CInterface* bar = nullptr;
};

// The DVD layout: the bar is made for the 800x600 screen, and the page runs in the 640x480 mode,
// whose picture alone is stretched onto the screen.
class GardenDvdTest : public ::testing::Test {
protected:
    void SetUp() override {
        AddInterfaceBarFiles(
            [this](const std::string& name, const std::string& bytes) { dvd.Add(name, bytes); }, 800, 130);
        ASSERT_TRUE(dvd.AddPuzzleData("Garden"));
        const PuzzleDataTable* table = FindPuzzleDataTable("Garden");
        ASSERT_NE(table, nullptr);
        std::map<std::uint32_t, std::pair<std::string, std::string>> lines;
        for (const auto& [id, line] : table->dialogues)
            lines[id] = {"C:\\" + line.first, line.second};
        dvd.Add("Dialog.bin", UiDialogFile(lines));
        ASSERT_TRUE(dvd->dialogManager.Create(UiDataPath("Dialog.bin").c_str()));
        dvd->interfaceBar = MakeGameInterfaceBar();
        bar = dynamic_cast<CInterface*>(dvd->interfaceBar.get());
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(bar->Create(130, nullptr));
    }
    // The whole rectangle of the text must fit, and touching the edge is allowed: a right side at
    // exactly 640 passes.
    static bool OnPage(const CTxtItem& text) {
        return text.GetX() >= 0 && text.GetY() >= 0 && text.GetX() + text.GetWidth() <= 640 &&
               text.GetY() + text.GetHeight() <= 480;
    }

    CPuzzleBench dvd{true};
    CInterface* bar = nullptr;
};

// The bar is laid out for 800x600 while the page shows 640x480, so text placed for the larger
// screen could fall outside the picture and be out of the mouse's reach.
TEST_F(GardenDvdTest, TheLinesAndAnswersLieOnThePageAndAnAnswerIsClickedThere) {
    dvd.SetNumber("NbVisiteGD", 2.0f);
    dvd.SetNumber("ScoreGD", 0.0f);
    ASSERT_TRUE(dvd.Start("Garden"));
    ASSERT_TRUE(dvd.RunUntil([&] { return bar->IsQuestionShown() && !dvd->input.mouseFrozen; }, 2000));
    int right = -1;
    for (int i = 0; i < CInterface::kAnswerLineCount; ++i) {
        const CAnswerLine& line = bar->GetLine(i);
        if (line.kind != CInterface::kKindAnswer)
            continue;
        EXPECT_TRUE(OnPage(line.text))
            << line.text.GetText() << " at " << line.text.GetX() << " " << line.text.GetY();
        if (line.dialogId == 194)
            right = i;
    }
    ASSERT_NE(right, -1);
    const CTxtItem& text = bar->GetLine(right).text;
    // Where the page's mouse can go: the 640x480 picture.
    const int x = text.GetX() + 4;
    // The last row of a 480-line picture is 479, so the click is held to that.
    const int y = std::min(text.GetY() + text.GetHeight() / 2, 479);
    dvd.MoveMouse(x, y);
    dvd.Frames(2);
    dvd.Click(x, y);
    // Answer raises the score just before it starts the reply, so once a dialogue is playing the
    // score can be checked: 0 + 1 = 1.
    ASSERT_TRUE(dvd.RunUntil([&] { return bar->IsDialoguePlaying(); }, 3000));
    EXPECT_TRUE(OnPage(bar->GetSubtitle()));
    EXPECT_EQ(dvd.PuzzleAs<CGardenPuzzle>()->GetScore(), 1);
}

// 4 and -1 are the nearest values on either side of the accepted range.
TEST_F(GardenTest, AVisitOutsideZeroToThreeFailsTheStart) {
    for (int visit : {4, -1}) {
        EXPECT_FALSE(Start(visit, 0)) << visit;
        EXPECT_EQ(bench.Puzzle(), nullptr);
    }
}

// One frame is enough to ask the first question and go from state 50 to 51. Voice 191 must be gone
// after the click, as AnswerCallback removes it. Four right answers add 4 to the starting 2, which
// gives the 6 expected at the end.
TEST_F(GardenTest, VisitTwoRightAnswersEndWithVisitFour) {
    ASSERT_TRUE(Start(2, 2));
    bench.Frame();
    EXPECT_EQ(Page()->GetState(), 51);
    EXPECT_FALSE(bar->IsOpen());
    EXPECT_EQ(bar->GetParentScript(), -1);
    EXPECT_TRUE(bench.HasSound("191"));
    AnswerWith(194);
    EXPECT_FALSE(bench.HasSound("191"));
    for (int id : {198, 202, 206})
        AnswerWith(id);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(bench.Number("NbVisiteGD"), 4.0f);
    EXPECT_EQ(bench.Number("ScoreGD"), 6.0f);
    EXPECT_EQ(bar->GetDialogueSounds(), nullptr);
}

// The starting 5 must be dropped, since visit 0 counts from 0. State 2 comes after the 90 steps of
// the arrival, more than 90 x 40 ms = 3.6 s of page time, hence the long limit. Answer 157 then
// sets the score to 1 and 164 raises it to 2.
TEST_F(GardenTest, VisitZeroRightAnswersSetTheScoreThenRaiseIt) {
    // No clip is installed: each cinematic request fails and the walk goes on.
    ASSERT_TRUE(Start(0, 5));
    ASSERT_TRUE(bench.RunUntil([&] { return Page()->GetState() == 2; }, 10000));
    EXPECT_EQ(Page()->GetScore(), 0);
    AnswerWith(157);
    ASSERT_TRUE(bench.RunUntil([&] { return Page()->GetState() >= 4; }, 5000));
    EXPECT_EQ(Page()->GetScore(), 1);
    AnswerWith(164);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(bench.Number("NbVisiteGD"), 1.0f);
    EXPECT_EQ(bench.Number("ScoreGD"), 2.0f);
}

// A wrong answer does not hold the walk up: the visit still ends with 4 written, and the score
// stays at 1.
TEST_F(GardenTest, VisitTwoWrongAnswersKeepTheScore) {
    ASSERT_TRUE(Start(2, 1));
    for (int id : {196, 200, 204, 208})
        AnswerWith(id);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(bench.Number("NbVisiteGD"), 4.0f);
    EXPECT_EQ(bench.Number("ScoreGD"), 1.0f);
}

// The two cases sit on either side of the page's test, score > 3. Each run must reach its end
// before the next one starts, and the score has to come back unchanged.
TEST_F(GardenTest, VisitThreeSendsALowScoreBack) {
    struct Case {
        int score;
        float next;
    };
    for (const Case& c : {Case{4, 3.0f}, Case{3, 2.0f}}) {
        SCOPED_TRACE(c.score);
        ASSERT_TRUE(Start(3, c.score));
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(bench.Number("NbVisiteGD"), c.next);
        EXPECT_EQ(bench.Number("ScoreGD"), static_cast<float>(c.score));
    }
}

// The predicate samples the page and returns true only once it is gone. State 20 is caught before
// the first frame, because Draw turns it into 21 within that frame. This visit asks nothing, so
// the score of 3 is kept.
TEST_F(GardenTest, VisitOneSpeaksItsLinesOverTwoPicturesAndEndsWithVisitTwo) {
    ASSERT_TRUE(Start(1, 3));
    std::set<int> states;
    std::set<std::string> spoken;
    ASSERT_TRUE(bench.RunUntil(
        [&] {
            if (!Page())
                return true;
            states.insert(Page()->GetState());
            for (const char* id : {"186", "187", "188", "189"})
                if (bench.HasSound(id))
                    spoken.insert(id);
            return false;
        },
        60000));
    // 24 goes straight on to the arrival, past 25; 29 becomes 30 in the frame that reaches it.
    EXPECT_EQ(states, (std::set<int>{20, 21, 22, 23, 24, 26, 27, 28, 30}));
    EXPECT_EQ(spoken, (std::set<std::string>{"186", "187", "188", "189"}));
    EXPECT_EQ(bench.Number("NbVisiteGD"), 2.0f);
    EXPECT_EQ(bench.Number("ScoreGD"), 3.0f);
}

TEST_F(GardenTest, ACinematicPlaysToItsEndWithThePageFrozenThenTheWalkGoesOn) {
    // Ten frames of one colour at ten a second, on the disc where the game looks for cinematics.
    CClipDescription clip;
    clip.width = 64;
    clip.height = 48;
    clip.frameColours.assign(10, 0x00FF00);
    std::string error;
    std::filesystem::create_directories(bench.game.disc / "FMV");
    ASSERT_TRUE(WriteClip(bench.game.disc / "FMV/TRAJF4.AVI", clip, &error)) << error;
    std::strcpy(bench->cdRoot, "D:\\");

    ASSERT_TRUE(Start(1, 3));
    // The page asks for the cinematic at its first update.
    bench.Frame();
    ASSERT_TRUE(bench->videoPlaying);
    ASSERT_NE(bench->videoPlayer, nullptr);
    // Update asked for the cinematic in state 20, and Draw of the same frame moved on to 21, where
    // the page now waits.
    const int frozenAt = Page()->GetState();
    EXPECT_EQ(frozenAt, 21);
    int frames = 0;
    bool sawClip = false;
    ASSERT_TRUE(bench.RunUntil(
        [&] {
            if (!bench->videoPlaying)
                return true;
            ++frames;
            // Neither Update nor Draw of the page runs: its state and its lines wait.
            EXPECT_EQ(Page()->GetState(), frozenAt);
            EXPECT_FALSE(bench.HasSound("186"));
            // The clip's green is what the screen shows, at its own size in the middle of the height.
            const std::uint16_t shown = bench.game.Shown(10, 240);
            sawClip = sawClip || (((shown >> 5) & 0x3F) > 50 && (shown >> 11) < 4 && (shown & 0x1F) < 4);
            return false;
        },
        5000));
    EXPECT_GE(frames, 20) << "the clip lasts a second";
    EXPECT_TRUE(sawClip);
    EXPECT_EQ(bench->videoPlayer, nullptr);
    ASSERT_TRUE(bench.RunUntil([&] { return bench.HasSound("186"); }, 2000));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(bench.Number("NbVisiteGD"), 2.0f);
}

// The files are needed at different points of the page's set-up, from the music to the last
// sprite. Wherever it stops, the game must have as many sound managers as before and the bar must
// hold none of the page's sounds.
TEST_F(GardenTest, AMissingPictureSpriteOrMusicRefusesTheStartWithALine) {
    CScriptLogCapture log;
    const std::size_t managers = bench->soundManagers.size();
    for (const char* file : {"GD_music.APC", "entre4_5.jpg", "GD_Start.SPR", "GD_End.SPR"}) {
        SCOPED_TRACE(file);
        bench.Remove(file);
        log.Clear();
        EXPECT_FALSE(Start(1, 3));
        EXPECT_EQ(bench.Puzzle(), nullptr);
        EXPECT_EQ(bench->soundManagers.size(), managers);
        EXPECT_EQ(bar->GetDialogueSounds(), nullptr);
        // The comma after \xE9 ends the escape; a hex digit in its place would be read as part of
        // the character code.
        EXPECT_EQ(log.Matching("StartPuzzle"),
                  (std::vector<std::string>{
                      std::string("Erreur ( CGame \\ StartPuzzle ) : Le puzzle Garden est refus\xE9, fichier "
                                  "introuvable : Data\\Puzzle\\Garden\\") +
                      file}));
        // Puts the removed file back, so that each round lacks just one and the last start
        // succeeds.
        ASSERT_TRUE(bench.AddPuzzleData("Garden"));
    }
    EXPECT_TRUE(Start(1, 3));
}

// Only a visit that reaches its end writes the variables, so both keep their starting values. The
// extra frames run the bar after the page is gone, when a callback left behind would reach a
// deleted object.
TEST_F(GardenTest, APageStoppedWithAQuestionOpenWritesNothingAndLeavesTheBarNoSounds) {
    ASSERT_TRUE(Start(2, 2));
    ASSERT_TRUE(bench.RunUntil([&] { return bar->IsQuestionShown(); }, 2000));
    ASSERT_NE(bar->GetDialogueSounds(), nullptr);
    bench->StopPuzzle();
    EXPECT_EQ(bench.Puzzle(), nullptr);
    EXPECT_EQ(bar->GetDialogueSounds(), nullptr);
    bench.Frames(3);
    EXPECT_EQ(bench.Number("NbVisiteGD"), 2.0f);
    EXPECT_EQ(bench.Number("ScoreGD"), 2.0f);
}

} // namespace
