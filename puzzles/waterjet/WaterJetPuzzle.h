// The fountain page: a crank at the lower left raises or lowers a jet by one of four levels per
// quarter turn. A whistle announces a phrase of moves, a row of hint signs shows it for five seconds,
// and the player repeats it within a time limit; a wrong move or an expired limit sends the puzzle
// back to the start of the phrase. The page ends on the first step of the last move.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "media/sound/SoundManager.h"
#include "scene/base/Page.h"
#include "ui/items/ImageItem.h"
#include "ui/items/SpriteItem.h"

class CWaterJetPuzzle : public CPage {
public:
    static constexpr const char* kPageName = "Water";
    static constexpr const char* kFolder = "Data\\Puzzle\\WaterJet\\";
    static constexpr int kJetCount = 8;
    static constexpr int kLastStage = 24;
    static constexpr int kMaxJetLevel = 4;
    // A full turn of the crank, in crank frames; a move is a quarter turn.
    static constexpr int kCrankTurn = 120;
    static constexpr int kQuarterTurn = 30;
    static constexpr int kCrankStepMs = 75;
    static constexpr int kJetStepMs = 80;
    // The longest lateness a step makes up for.
    static constexpr int kMaxLateMs = 40;
    static constexpr int kJetFrames = 30;
    static constexpr int kFirstPhraseLimitMs = 30000;
    static constexpr int kHintMs = 5000;
    static constexpr int kFailFreezeMs = 1000;
    static constexpr int kSignY = 454;

    // Handle areas in the order top, right, bottom, left; both edges count as inside.
    struct Handle {
        int left;
        int top;
        int right;
        int bottom;
        std::int8_t step;
    };
    enum { kTop, kRight, kBottom, kLeft, kHandleCount };

    // What a failure restores. `whistle` is the phrase the failure replays; null when the stage it
    // returns to advances again at the next update and whistles there.
    struct Checkpoint {
        std::array<std::int8_t, kHandleCount> steps{};
        int position = -1;
        int jetFrame = 0;
        int crankAngle = 0;
        int crankTarget = 0;
        int stage = 0;
        int jetLevel = 0;
        int turnDirection = 1;
        std::int8_t lastStep = 0;
        const char* whistle = nullptr;
    };

    CWaterJetPuzzle();
    ~CWaterJetPuzzle() override;

    bool Create();
    void Update(int timeMs) override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    void SaveCheckpoint();
    void Fail();
    void Destroy();

    int GetJetLevel() const { return jetLevel; }
    int GetTurnDirection() const { return turnDirection; }
    int GetPosition() const { return position; }
    int GetJetFrame() const { return jetFrame; }
    int GetCrankAngle() const { return crankAngle; }
    int GetCrankTarget() const { return crankTarget; }
    int GetCrankStepTimer() const { return crankStepTimer; }
    int GetJetStepTimer() const { return jetStepTimer; }
    int GetStage() const { return stage; }
    int GetPhraseLimit() const { return phraseLimit; }
    int GetPhraseElapsed() const { return phraseElapsed; }
    int GetHintElapsed() const { return hintElapsed; }
    bool IsPuzzleFinished() const { return finishedFlag != 0; }
    const std::array<Handle, kHandleCount>& GetHandles() const { return handles; }
    const Checkpoint& GetCheckpoint() const { return checkpoint; }
    CSoundManager& GetSounds() { return sounds; }

private:
    // Adds the effect under the name, replacing a sound of that name, and plays it once.
    bool PlayEffect(const char* name, const char* file);
    void StepJet();
    void StepCrank();
    void Click(int x, int y);
    void StepStage();
    // The checkpoint row of the stage table: a new phrase begins.
    void BeginPhrase(int checkpointPosition, int checkpointStage, int limitMs, const char* whistle,
                     bool whistleOnFail);

    int jetLevel = 0;
    int turnDirection = 1;
    CImageItem background;
    CSpriteItem crank;
    std::array<CSpriteItem, kJetCount> jets;
    CSpriteItem sign;
    std::array<Handle, kHandleCount> handles{};
    int position = -1;
    int jetFrame = 0;
    int crankAngle = 0;
    int crankTarget = 0;
    int crankStepTimer = 0;
    int jetStepTimer = 0;
    int lastTime = -1;
    std::int8_t lastStep = 0;
    int phraseLimit = 0;
    int phraseElapsed = 0;
    int hintDuration = kHintMs;
    int hintElapsed = 0;
    Checkpoint checkpoint;
    CSoundManager sounds;
    bool soundsRegistered = false;
    int stage = 0;
    std::uint8_t finishedFlag = 0;
};
