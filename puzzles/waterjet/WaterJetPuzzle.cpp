/*
 * Runs a crank-and-jet page as a small state machine on one number, `position`: odd values from -1
 * to 7 are rest levels, even values are the move between two of them. Each update steps the jet
 * animation, then the crank, then takes a click, and last checks `position` against the row of the
 * stage table for the current stage. A row can fail the player, which restores the saved
 * checkpoint, or advance and perhaps begin a new phrase with its own whistle, time limit and
 * hints. Create must succeed before updates and drawing; Destroy takes the sound manager away from
 * the game again.
 */
#include "puzzles/waterjet/WaterJetPuzzle.h"

#include <cstdio>
#include <string>

#include "engine/input/InputState.h"
#include "game/core/Game.h"
#include "game/core/InputState.h"
#include "host/Time.h"

namespace {

constexpr int kEffectCategory = 1;
constexpr int kPlayOnce = 0;
constexpr int kLoopForever = -1;
constexpr float kPageVolume = 100.0f;
// Levels 0 to 4 give volumes 0 to 80.
constexpr int kJetVolumeStep = 20;

constexpr const char* kFirstWhistle = "siffle_00.APC";

// Which side of the position fails a stage.
enum class FailSide { Never, Below, Above };

// One row of the stage table: the stage fails when the position lies on `failSide` of `failAt`, and
// moves on to stage + 1 at `advanceAt` (stage 0: at `advanceAt` or more). A row with a whistle
// begins a new phrase: the checkpoint takes `checkpointPosition` (-1: the position reached) and
// `checkpointStage`.
struct StageRow {
    FailSide failSide;
    // In the table this equals the previous row's `advanceAt`, the position the stage starts from.
    // A wrong move therefore fails on its first step: in stage 1, lowering from 1 gives 0, which
    // is below 1.
    int failAt;
    // An odd value waits for the crank to finish its turn. The last row's 0 is a moving position,
    // so lowering from 1 completes the table at the click itself.
    int advanceAt;
    const char* whistle;
    int checkpointPosition;
    int checkpointStage;
    // Becomes the time limit of the phrase that begins here. Like the checkpoint fields it is read
    // only when `whistle` is set, so the other rows leave it 0.
    int limitMs;
};

// clang-format off
constexpr StageRow kStages[CWaterJetPuzzle::kLastStage] = {
    {FailSide::Never, 0, 1, "siffle_01.APC", -1, 0, 15000},
    {FailSide::Below, 1, 3, "siffle_02.APC", 3, 1, 15000},
    {FailSide::Above, 3, 1, "siffle_03.APC", 1, 2, 30000},
    {FailSide::Below, 1, 3, nullptr, 0, 0, 0},
    {FailSide::Below, 3, 5, "siffle_04.APC", 5, 5, 60000},
    {FailSide::Below, 5, 7, nullptr, 0, 0, 0},
    {FailSide::Above, 7, 5, nullptr, 0, 0, 0},
    {FailSide::Above, 5, 3, "siffle_05.APC", 3, 8, 30000},
    {FailSide::Above, 3, 1, nullptr, 0, 0, 0},
    {FailSide::Below, 1, 3, "siffle_06.APC", 3, 10, 45000},
    {FailSide::Below, 3, 5, nullptr, 0, 0, 0},
    {FailSide::Below, 5, 7, nullptr, 0, 0, 0},
    {FailSide::Above, 7, 5, "siffle_07.APC", 5, 13, 30000},
    {FailSide::Above, 5, 3, nullptr, 0, 0, 0},
    {FailSide::Above, 3, 1, "siffle_08.APC", 1, 15, 60000},
    {FailSide::Below, 1, 3, nullptr, 0, 0, 0},
    {FailSide::Below, 3, 5, nullptr, 0, 0, 0},
    {FailSide::Below, 5, 7, nullptr, 0, 0, 0},
    {FailSide::Above, 7, 5, nullptr, 0, 0, 0},
    {FailSide::Below, 5, 7, "siffle_09.APC", 7, 20, 60000},
    {FailSide::Above, 7, 5, nullptr, 0, 0, 0},
    {FailSide::Above, 5, 3, nullptr, 0, 0, 0},
    {FailSide::Above, 3, 1, nullptr, 0, 0, 0},
    {FailSide::Above, 1, 0, nullptr, 0, 0, 0},
};
// clang-format on

// The first three phrases store the stage they come from: a failure there returns to a stage that
// advances again at once and whistles then, so the failure itself does not whistle.
constexpr int kStagesReplayingOnAdvance = 3;

// Hint rows: each sign's frame (0 raise, 1 lower) and x, for the stages from `firstStage` on.
struct Sign {
    int frame;
    int x;
};
struct HintRow {
    int firstStage;
    int count;
    Sign signs[5];
};

// clang-format off
constexpr HintRow kHints[] = {
    {0, 1, {{0, 155}}},
    {2, 1, {{1, 155}}},
    {3, 2, {{0, 155}, {0, 175}}},
    {5, 3, {{0, 155}, {1, 175}, {1, 210}}},
    {8, 2, {{1, 155}, {0, 190}}},
    {10, 3, {{0, 155}, {0, 175}, {1, 195}}},
    {13, 2, {{1, 155}, {1, 195}}},
    {15, 5, {{0, 155}, {0, 175}, {0, 195}, {1, 215}, {0, 250}}},
    {20, 4, {{1, 155}, {1, 195}, {1, 230}, {1, 270}}},
};
// clang-format on

const HintRow* HintOf(int stage) {
    const HintRow* found = nullptr;
    if (stage >= CWaterJetPuzzle::kLastStage)
        return nullptr;
    // The last match wins, so the rows must stay in ascending order of `firstStage`: stage 6 takes
    // the row of 5, not that of 8.
    for (const HintRow& row : kHints)
        if (stage >= row.firstStage)
            found = &row;
    return found;
}

// Callers use c_str() on the temporary within the same call; the pointer must not be kept beyond
// that statement.
std::string DataFile(const char* name) {
    return std::string(CWaterJetPuzzle::kFolder) + name;
}

// A late step makes the next one longer by its lateness, at most kMaxLateMs.
int NextStepTimer(int timer, int periodMs) {
    if (timer < -CWaterJetPuzzle::kMaxLateMs)
        timer = -CWaterJetPuzzle::kMaxLateMs;
    // `timer` is zero or negative here, so subtracting it adds the lateness: with a period of 75,
    // -25 gives 100 and -325 is first limited to -40 and gives 115.
    return periodMs - timer;
}

// The C++ remainder keeps the sign of the angle, hence the correction: 120 becomes 0, and -30
// becomes 90.
int WrapCrank(int angle) {
    angle %= CWaterJetPuzzle::kCrankTurn;
    return angle < 0 ? angle + CWaterJetPuzzle::kCrankTurn : angle;
}

// Works for the start position too: -1 % 2 is -1, not 0, so -1 counts as rest.
bool Moving(int position) {
    return position % 2 == 0;
}

// A frame number out of range leaves the sprite on the frame it had.
void DrawFrame(CSpriteItem& sprite, int frame, CDirectDrawSurface* surface, bool locked) {
    if (frame >= 0 && frame < sprite.GetFrameCount())
        sprite.SetFrame(frame);
    sprite.Draw(surface, locked);
}

} // namespace

// At the start only the right handle (lowers) and the left one (raises) carry a step.
CWaterJetPuzzle::CWaterJetPuzzle()
    : handles{{{51, 342, 101, 391, 0},
               {101, 391, 143, 440, -1},
               {51, 440, 101, 473, 0},
               {10, 391, 50, 440, 1}}} {}

CWaterJetPuzzle::~CWaterJetPuzzle() {
    Destroy();
}

bool CWaterJetPuzzle::Create() {
    CGame* game = GetGame();
    if (game->cursorCount > 0)
        game->currentCursor = 0;
    if (!Init(kPageName, nullptr, kPageVolume))
        return false;
    CDirectDrawWindow* window = game->GetWindow();
    if (!background.CreateAt("Background", DataFile("bk_Water.jpg").c_str(), window, 0, 0))
        return false;
    if (!crank.Create("Manivel", DataFile("clef.SPR").c_str(), -1, window, 8, 342, true))
        return false;
    // The index is the position the sprite is drawn for: even files show a move, odd ones a jet at
    // rest.
    for (int i = 0; i < kJetCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "jet_%02d.SPR", i);
        if (!jets[i].Create("Jet", DataFile(name).c_str(), -1, window, 0, 0, true))
            return false;
    }
    if (!sign.Create("Sign", DataFile("Sign.SPR").c_str(), -1, window, 0, 0, true))
        return false;

    stage = 0;
    // SaveCheckpoint does not touch the whistle, so it is set separately.
    checkpoint.whistle = kFirstWhistle;
    SaveCheckpoint();
    phraseLimit = kFirstPhraseLimitMs;
    hintDuration = kHintMs;
    phraseElapsed = 0;
    hintElapsed = 0;

    if (!sounds.Create())
        return false;
    game->RegisterSoundManager(&sounds);
    // Tells Destroy that there is a registration to undo, also when a later step of Create fails.
    soundsRegistered = true;
    m_soundManager = &sounds;
    if (!PlayEffect("Siffle", kFirstWhistle))
        return false;
    if (!sounds.AddSound("Jet", DataFile("Jet.APC").c_str(), kEffectCategory, true, false) ||
        !sounds.PlaySound("Jet", kLoopForever))
        return false;
    return true;
}

// The destructor calls this too. The game was given the address of a member, so it must be
// unregistered before the page goes; the flag keeps a second call from doing that twice.
void CWaterJetPuzzle::Destroy() {
    for (const char* name : {"Siffle", "Jet", "Error", "Manivel"})
        sounds.RemoveSound(name);
    sounds.Reset();
    if (soundsRegistered) {
        if (CGame* game = GetGame())
            game->UnregisterSoundManager(&sounds);
        soundsRegistered = false;
    }
    m_soundManager = nullptr;
}

bool CWaterJetPuzzle::PlayEffect(const char* name, const char* file) {
    // A sound still playing under the name would otherwise keep its old file.
    sounds.RemoveSound(name);
    return sounds.AddSound(name, DataFile(file).c_str(), kEffectCategory, true, false) &&
           sounds.PlaySound(name, kPlayOnce);
}

// Leaves out the whistle and the phrase limit: BeginPhrase sets both, and the limit stays in force
// through a failure.
void CWaterJetPuzzle::SaveCheckpoint() {
    for (int i = 0; i < kHandleCount; ++i)
        checkpoint.steps[i] = handles[i].step;
    checkpoint.position = position;
    checkpoint.jetFrame = jetFrame;
    checkpoint.crankAngle = crankAngle;
    checkpoint.crankTarget = crankTarget;
    checkpoint.stage = stage;
    checkpoint.jetLevel = jetLevel;
    checkpoint.turnDirection = turnDirection;
    checkpoint.lastStep = lastStep;
}

void CWaterJetPuzzle::Fail() {
    PlayEffect("Error", "Error.APC");
    for (int i = 0; i < kHandleCount; ++i)
        handles[i].step = checkpoint.steps[i];
    position = checkpoint.position;
    jetFrame = checkpoint.jetFrame;
    crankAngle = checkpoint.crankAngle;
    crankTarget = checkpoint.crankTarget;
    stage = checkpoint.stage;
    jetLevel = checkpoint.jetLevel;
    turnDirection = checkpoint.turnDirection;
    lastStep = checkpoint.lastStep;
    phraseElapsed = 0;
    // Shows the hint signs again for the repeated phrase.
    hintElapsed = 0;
    // The whole game stands still for a moment, as the error sound starts.
    Sleep(kFailFreezeMs);
    if (checkpoint.whistle)
        PlayEffect("Siffle", checkpoint.whistle);
}

// The order matters: StepJet runs first, so a start frame set by StepCrank or Click is drawn
// before it advances.
void CWaterJetPuzzle::Update(int timeMs) {
    sounds.Update(timeMs);

    bool down = false;
    bool wasDown = false;
    GetInputButton(CInputState::kButtonMouseLeft, down, wasDown);
    CGame* game = GetGame();
    game->input.mouse.x = MouseX;
    game->input.mouse.y = MouseY;
    // Only the press itself counts, not a held button. Because moving positions are refused here,
    // Click always starts from a rest position.
    const bool click = down && !wasDown && !Moving(position);

    // The first update counts no elapsed time.
    if (lastTime == -1)
        lastTime = timeMs;
    const int elapsed = timeMs - lastTime;
    phraseElapsed += elapsed;
    crankStepTimer -= elapsed;
    jetStepTimer -= elapsed;
    if (hintElapsed < hintDuration)
        hintElapsed += elapsed;

    StepJet();
    lastTime = timeMs;
    StepCrank();
    if (click)
        Click(game->input.mouse.x, game->input.mouse.y);
    StepStage();
    // A failure or a new phrase in StepStage has already zeroed the time, so one update cannot
    // fail twice, and a phrase completed just as time runs out still counts.
    if (phraseElapsed > phraseLimit)
        Fail();
    sounds.SetVolume("Jet", static_cast<std::uint32_t>(jetLevel * kJetVolumeStep));
}

// Takes at most one step per call, however late. Raising plays the frames forwards, lowering
// backwards.
void CWaterJetPuzzle::StepJet() {
    if (jetStepTimer > 0)
        return;
    jetStepTimer = NextStepTimer(jetStepTimer, kJetStepMs);
    jetFrame += turnDirection;
    // At rest the animation loops. During a move it stays at its end until the crank arrives,
    // alternating frames 28 and 29 when raising, or 1 and 0 when lowering.
    if (jetFrame >= kJetFrames)
        jetFrame = Moving(position) ? kJetFrames - 2 : 0;
    else if (jetFrame < 0)
        jetFrame = Moving(position) ? 1 : kJetFrames - 1;
}

void CWaterJetPuzzle::StepCrank() {
    if (crankAngle != crankTarget && crankStepTimer <= 0) {
        crankStepTimer = NextStepTimer(crankStepTimer, kCrankStepMs);
        crankAngle = WrapCrank(crankAngle + lastStep);
    }
    // Not an else: the step that reaches the target also ends the move in the same call.
    if (crankAngle != crankTarget)
        return;
    // Held at a full period while the crank rests, so idle time does not shorten the next move's
    // first step.
    crankStepTimer = kCrankStepMs;
    if (!Moving(position))
        return;
    // Second half of the move: Click took `position` from odd to even, this takes it to the next
    // odd value, as in 1, 2, 3.
    if (lastStep > 0) {
        ++position;
        jetFrame = 0;
        turnDirection = 1;
    } else {
        --position;
        jetFrame = kJetFrames - 1;
        turnDirection = -1;
    }
}

void CWaterJetPuzzle::Click(int x, int y) {
    const Handle* taken = nullptr;
    for (const Handle& handle : handles) {
        // The two handles with a step always lie opposite each other, so their areas do not
        // overlap and at most one matches.
        if (handle.step != 0 && x >= handle.left && x <= handle.right && y >= handle.top &&
            y <= handle.bottom) {
            taken = &handle;
            break;
        }
    }
    if (!taken)
        return;
    const std::int8_t step = taken->step;
    lastStep = step;
    const int level = jetLevel + step;
    // Keeps the level in 0 to 4 and thereby `position` in -1 to 7, the range the jet sprites
    // cover.
    if (level < 0 || level > kMaxJetLevel)
        return;
    jetLevel = level;
    if (step > 0) {
        turnDirection = 1;
        jetFrame = 0;
        ++position;
    } else {
        turnDirection = -1;
        jetFrame = kJetFrames - 1;
        --position;
    }
    PlayEffect("Manivel", "Manivel.APC");
    // Only the target jumps; StepCrank follows it one frame at a time, 30 steps for a quarter
    // turn.
    crankTarget = WrapCrank(crankTarget + kQuarterTurn * step);
    // A copy, since the loop overwrites steps it still has to read. The first raise turns 0, -1,
    // 0, 1 into 1, 0, -1, 0 (top, right, bottom, left).
    const std::array<Handle, kHandleCount> old = handles;
    for (int i = 0; i < kHandleCount; ++i) {
        // A quarter turn carries each step to the next handle in the turn's direction.
        const int from = step < 0 ? (i + 1) % kHandleCount : (i + kHandleCount - 1) % kHandleCount;
        handles[i].step = old[from].step;
    }
    // The frame's time is already the last time.
    crankStepTimer = kCrankStepMs;
}

void CWaterJetPuzzle::StepStage() {
    // Reached in the update after the last row advances; it also keeps the index inside the table.
    if (stage >= kLastStage) {
        finishedFlag = 1;
        return;
    }
    if (stage < 0)
        return;
    const StageRow& row = kStages[stage];
    const bool fails = (row.failSide == FailSide::Below && position < row.failAt) ||
                       (row.failSide == FailSide::Above && position > row.failAt);
    if (fails) {
        Fail();
        return;
    }
    // Positions between start and goal neither fail nor advance: in stage 1, raising from 1 waits
    // at 2 until the crank brings 3.
    const bool advances = stage == 0 ? position >= row.advanceAt : position == row.advanceAt;
    if (!advances)
        return;
    const int from = stage;
    ++stage;
    if (row.whistle)
        BeginPhrase(row.checkpointPosition < 0 ? position : row.checkpointPosition, row.checkpointStage,
                    row.limitMs, row.whistle, from >= kStagesReplayingOnAdvance);
}

void CWaterJetPuzzle::BeginPhrase(int checkpointPosition, int checkpointStage, int limitMs,
                                  const char* whistle, bool whistleOnFail) {
    hintElapsed = 0;
    phraseElapsed = 0;
    phraseLimit = limitMs;
    // Must come before the three assignments below, which replace what it stored.
    SaveCheckpoint();
    checkpoint.position = checkpointPosition;
    checkpoint.stage = checkpointStage;
    checkpoint.whistle = whistleOnFail ? whistle : nullptr;
    PlayEffect("Siffle", whistle);
}

void CWaterJetPuzzle::Draw(CDirectDrawSurface* surface, bool locked) {
    background.Draw(surface, locked);
    // At the start position -1 no jet is drawn.
    if (position >= 0 && position < kJetCount)
        DrawFrame(jets[position], jetFrame, surface, locked);
    DrawFrame(crank, crankAngle, surface, locked);
    if (hintElapsed < hintDuration) {
        if (const HintRow* hint = HintOf(stage)) {
            for (int i = 0; i < hint->count; ++i) {
                // One sprite serves the whole row, moved and drawn once per sign.
                sign.SetPosition(hint->signs[i].x, kSignY);
                DrawFrame(sign, hint->signs[i].frame, surface, locked);
            }
        }
    }
    if (finishedFlag)
        SetFinished();
}
