#include "puzzles/waterjet/WaterJetPuzzle.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "host/Time.h"
#include "media/sound/Sound.h"
#include "puzzles/testing/PuzzleTestSupport.h"
#include "ui/testing/UiTestSupport.h"

namespace {

constexpr int kFrameMs = 33;
// A move takes 30 crank steps of at least 75 ms.
constexpr int kMoveMaxMs = 4000;

struct Point {
    int x;
    int y;
};
// The centres of the handle areas: top, right, bottom, left.
constexpr Point kHandleCentres[CWaterJetPuzzle::kHandleCount] = {{76, 366}, {122, 415}, {76, 456}, {30, 415}};

// Every phrase: +1 raises, -1 lowers.
const std::vector<int> kPhrases[] = {{1},     {1},        {-1},     {1, 1},           {1, -1, -1},
                                     {-1, 1}, {1, 1, -1}, {-1, -1}, {1, 1, 1, -1, 1}, {-1, -1, -1, -1}};

class WaterJetTest : public CPuzzleTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(bench.AddPuzzleData("Eau"));
        ASSERT_TRUE(bench.Start("Eau"));
        ASSERT_NE(Page(), nullptr);
    }

    CWaterJetPuzzle* Page() { return bench.PuzzleAs<CWaterJetPuzzle>(); }

    // The file the named sound plays; empty when the page holds no such sound.
    std::string SoundFile(const char* name) {
        CSoundManager* sounds = bench.Sounds();
        CSound* sound = sounds ? sounds->FindSound(name) : nullptr;
        return sound ? sound->GetFile() : std::string();
    }
    std::string Whistle() { return SoundFile("Siffle"); }
    static std::string DataPath(const char* file) { return std::string(CWaterJetPuzzle::kFolder) + file; }

    // The handle whose step is `step`; -1 when none.
    int HandleOf(int step) {
        const auto& handles = Page()->GetHandles();
        for (int i = 0; i < CWaterJetPuzzle::kHandleCount; ++i)
            if (handles[i].step == step)
                return i;
        return -1;
    }

    void ClickHandle(int handle) {
        bench.Click(kHandleCentres[handle].x, kHandleCentres[handle].y, kFrameMs);
    }

    // Turns the crank one quarter in the direction and waits for the move to end (or the page to).
    void Move(int step) {
        const int handle = HandleOf(step);
        ASSERT_GE(handle, 0);
        ClickHandle(handle);
        bench.RunUntil([&] { return !Page() || Page()->GetPosition() % 2 != 0; }, kMoveMaxMs, kFrameMs);
    }
};

TEST_F(WaterJetTest, EveryPhrasePlayedToTheEnd) {
    EXPECT_EQ(Whistle(), DataPath("siffle_00.APC"));
    bench.Frame(kFrameMs);
    EXPECT_EQ(bench.Sounds()->GetVolume("Jet"), 0);
    int phrase = 0;
    for (const std::vector<int>& moves : kPhrases) {
        SCOPED_TRACE("phrase " + std::to_string(phrase));
        for (std::size_t i = 0; i < moves.size(); ++i) {
            const bool last = phrase == 9 && i + 1 == moves.size();
            if (last) {
                // The last move ends the page on its first step.
                ClickHandle(HandleOf(moves[i]));
                EXPECT_TRUE(bench.RunUntil([&] { return !Page(); }, 3 * kFrameMs, kFrameMs));
                break;
            }
            Move(moves[i]);
            ASSERT_NE(Page(), nullptr);
            EXPECT_EQ(bench.Sounds()->GetVolume("Jet"), Page()->GetJetLevel() * 20);
        }
        if (phrase < 9) {
            const std::string expected = "siffle_0" + std::to_string(phrase + 1) + ".APC";
            EXPECT_EQ(Whistle(), DataPath(expected.c_str()));
            // The hint row of the new phrase shows again.
            EXPECT_LT(Page()->GetHintElapsed(), CWaterJetPuzzle::kHintMs);
        }
        ++phrase;
    }
    EXPECT_EQ(bench.Puzzle(), nullptr);
    EXPECT_EQ(bench->lowResDepth, 0);
}

TEST_F(WaterJetTest, FailuresRestoreTheCheckpointAndWhistleItsPhraseOnce) {
    // One game: the right moves of each step, then a wrong move (or none until the phrase's limit).
    struct Step {
        const char* name;
        std::vector<int> before;
        int wrong;
        int stage;
        int position;
        const char* whistle;
    };
    const Step steps[] = {
        {"alone at the start", {}, 0, 0, -1, "siffle_00.APC"},
        {"wrong in the first phrase", {1}, -1, 1, 1, "siffle_01.APC"},
        {"late in the second phrase", {1}, 0, 2, 3, "siffle_02.APC"},
        {"wrong in the third phrase", {-1, 1}, -1, 3, 1, "siffle_03.APC"},
        {"wrong in the fourth phrase", {1, 1}, -1, 5, 5, "siffle_04.APC"},
        {"late in the fourth phrase", {}, 0, 5, 5, "siffle_04.APC"},
        {"wrong in the fifth phrase", {1, -1, -1}, 1, 8, 3, "siffle_05.APC"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        for (int move : step.before)
            Move(move);
        // The error sound of the previous failure has had its time.
        bench.Sounds()->RemoveSound("Error");
        if (step.wrong != 0) {
            ClickHandle(HandleOf(step.wrong));
        } else {
            const int limit = Page()->GetPhraseLimit();
            bench.RunUntil([&] { return bench.HasSound("Error"); }, limit + 1000, 100);
        }
        ASSERT_TRUE(bench.HasSound("Error"));
        // Restored at once; a stage of the first three phrases advances again at the next update.
        bench.Frame(kFrameMs);
        EXPECT_EQ(Page()->GetStage(), step.stage);
        EXPECT_EQ(Page()->GetPosition(), step.position);
        EXPECT_EQ(Page()->GetCrankAngle(), Page()->GetCrankTarget());
        EXPECT_EQ(Whistle(), DataPath(step.whistle));
        EXPECT_LT(Page()->GetPhraseElapsed(), 1000 + 3 * kFrameMs);
    }
}

TEST_F(WaterJetTest, APageLeftAloneResetsEveryThirtySeconds) {
    const DWORD start = GetTickCount();
    // A reset sets the phrase's time back to 0; the game's clock tells when it happened.
    // Longer frames: the time of a reset does not depend on them.
    constexpr int kLongFrameMs = 100;
    std::vector<DWORD> resets;
    int previous = Page()->GetPhraseElapsed();
    while (resets.size() < 3) {
        bench.Frame(kLongFrameMs);
        ASSERT_LT(GetTickCount() - start, 100000u);
        const int elapsed = Page()->GetPhraseElapsed();
        if (elapsed < previous)
            resets.push_back(GetTickCount());
        previous = elapsed;
    }
    // Each reset freezes the game for a second inside its frame, and that second counts towards the
    // next phrase: 30 s from the start to the first reset's end, then every 30 s.
    EXPECT_NEAR(static_cast<double>(resets[0] - start), 30000.0 + 1000.0, 2 * kLongFrameMs);
    EXPECT_NEAR(static_cast<double>(resets[1] - resets[0]), 30000.0, 2 * kLongFrameMs);
    EXPECT_NEAR(static_cast<double>(resets[2] - resets[1]), 30000.0, 2 * kLongFrameMs);
    EXPECT_TRUE(bench.HasSound("Error"));
    EXPECT_EQ(Page()->GetStage(), 0);
    EXPECT_EQ(Page()->GetPosition(), -1);
    EXPECT_EQ(Whistle(), DataPath("siffle_00.APC"));
}

TEST_F(WaterJetTest, ClicksDuringAMoveOrOnAnInactiveHandleDoNothing) {
    const auto handles = Page()->GetHandles();
    // The top handle is inactive at the start; the right one would lower the jet below 0.
    for (int handle : {0, 1, 2}) {
        ClickHandle(handle);
        EXPECT_EQ(Page()->GetPosition(), -1);
        EXPECT_EQ(Page()->GetCrankTarget(), 0);
        EXPECT_FALSE(bench.HasSound("Manivel"));
        for (int i = 0; i < CWaterJetPuzzle::kHandleCount; ++i)
            EXPECT_EQ(Page()->GetHandles()[i].step, handles[i].step);
    }
    ClickHandle(CWaterJetPuzzle::kLeft);
    EXPECT_EQ(Page()->GetPosition(), 0);
    EXPECT_EQ(Page()->GetCrankTarget(), 30);
    const auto turned = Page()->GetHandles();
    // During the move every handle is refused, the one that raises included.
    for (int handle = 0; handle < CWaterJetPuzzle::kHandleCount; ++handle) {
        ClickHandle(handle);
        EXPECT_EQ(Page()->GetPosition(), 0);
        EXPECT_EQ(Page()->GetCrankTarget(), 30);
        for (int i = 0; i < CWaterJetPuzzle::kHandleCount; ++i)
            EXPECT_EQ(Page()->GetHandles()[i].step, turned[i].step);
    }
}

TEST_F(WaterJetTest, HandlesTurnWithTheCrank) {
    // The steps (top, right, bottom, left) after each move.
    struct Row {
        int step;
        std::array<int, 4> steps;
        int target;
    };
    // The moves of the first phrases, the crank passing its full turn.
    const Row rows[] = {
        {1, {1, 0, -1, 0}, 30}, {1, {0, 1, 0, -1}, 60}, {-1, {1, 0, -1, 0}, 30}, {1, {0, 1, 0, -1}, 60},
        {1, {-1, 0, 1, 0}, 90}, {1, {0, -1, 0, 1}, 0},  {-1, {-1, 0, 1, 0}, 90},
    };
    for (const Row& row : rows) {
        Move(row.step);
        for (int i = 0; i < CWaterJetPuzzle::kHandleCount; ++i)
            EXPECT_EQ(Page()->GetHandles()[i].step, row.steps[i]) << "handle " << i;
        EXPECT_EQ(Page()->GetCrankTarget(), row.target);
        EXPECT_EQ(Page()->GetCrankAngle(), row.target);
    }
}

TEST_F(WaterJetTest, ALateFrameLengthensTheNextCrankStepByAtMostFortyMilliseconds) {
    struct Case {
        int frameMs;
        int timer;
    };
    const Case cases[] = {{74, 1}, {75, 75}, {80, 80}, {100, 100}, {115, 115}, {400, 115}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameMs);
        bench->StopPuzzle();
        ASSERT_TRUE(bench.Start("Eau"));
        // The button goes down in one frame and comes up in the next.
        bench.MoveMouse(kHandleCentres[CWaterJetPuzzle::kLeft].x, kHandleCentres[CWaterJetPuzzle::kLeft].y);
        bench.SetButton(true);
        bench.Frame(kFrameMs);
        bench.SetButton(false);
        ASSERT_EQ(Page()->GetCrankStepTimer(), 75);
        bench.Frame(c.frameMs);
        EXPECT_EQ(Page()->GetCrankStepTimer(), c.timer);
        EXPECT_EQ(Page()->GetCrankAngle(), c.frameMs >= 75 ? 1 : 0);
    }
}

TEST_F(WaterJetTest, TheHintRowShowsForFiveSeconds) {
    // Stage 0 shows one raise sign (a green arrow) at (155, 454); the fountain's picture lies there
    // once it is gone.
    bench.Frame(kFrameMs);
    const std::uint16_t sign = bench.game.Pixel(160, 460);
    EXPECT_EQ(UiRgbOf565(sign) & 0xF0F0F0, 0x30A040u);
    bench.Wait(CWaterJetPuzzle::kHintMs - 200, 100);
    EXPECT_EQ(bench.game.Pixel(160, 460), sign);
    bench.Wait(300, 100);
    EXPECT_NE(bench.game.Pixel(160, 460), sign);
}

} // namespace
