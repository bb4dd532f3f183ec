// The ball game, seen from above: the player and a partner drive the blue ball, two computer
// opponents the brown one, along a course of seven points. Each shot is aimed with two gauges; a shot
// whose values both fall inside the window moves the ball on to its next point. The page ends two
// seconds after the blue ball reaches the last point; the game starts again when the brown one gets
// there first.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "media/sound/SoundManager.h"
#include "scene/base/Page.h"
#include "ui/items/ImageItem.h"
#include "ui/items/SpriteItem.h"

class CMailPuzzle : public CPage {
public:
    static constexpr const char* kPageName = "Mail";
    static constexpr const char* kFolder = "Data\\Puzzle\\Mail\\";
    static constexpr int kPlayerCount = 4;
    static constexpr int kPointCount = 7;
    static constexpr int kLastPoint = kPointCount - 1;
    static constexpr int kFinishMs = 2000;
    static constexpr int kSwingMs = 240;
    static constexpr int kShotSwingMs = 120;
    static constexpr int kMoveMs = 40;
    static constexpr int kGaugeMs = 5;
    static constexpr int kGaugeStep = 3;
    static constexpr int kGaugeMax = 200;
    static constexpr int kMoveSteps = 100;
    // The players, in turn order: the player, the first opponent, the partner, the second opponent.
    // Each names the item and, with ".SPR", its sprite file.
    static constexpr const char* kPlayers[kPlayerCount] = {"Thibault", "Anselme", "Perrine", "Hubert"};
    static constexpr int kCourseX[kPointCount] = {69, 188, 274, 352, 433, 533, 634};
    static constexpr int kCourseY[kPointCount] = {300, 300, 185, 317, 187, 304, 276};

    // A timer that counts from its own last firing.
    struct Timer {
        int value = 0;
        int last = -1;
    };

    CMailPuzzle() = default;
    ~CMailPuzzle() override;

    bool Create();
    void Update(int timeMs) override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    void NextTurn();
    void ResetGame();
    void Destroy();

    // Lowers the timer by the time since its last firing; when it falls below 0 it fires, is reloaded
    // to the period less that time, and now becomes its last firing. True when it fired.
    static bool StepTimer(Timer& timer, int periodMs, int now);
    // The shot window for a progress of the brown ball: lo < value < hi hits.
    static int WindowLow(int progress) { return 10 * progress + 10; }
    static int WindowHigh(int progress) { return 190 - 10 * progress; }

    int GetProgress(int ball) const { return progress[ball]; }
    int GetBallX(int ball) const { return ballX[ball]; }
    int GetBallY(int ball) const { return ballY[ball]; }
    int GetPlayer() const { return player; }
    int GetBall() const { return ball; }
    int GetSwingFrame() const { return swingFrame; }
    int GetGaugeA() const { return gaugeA; }
    int GetGaugeB() const { return gaugeB; }
    int GetMoveStep() const { return moveStep; }
    int GetMoveX() const { return moveX; }
    int GetMoveY() const { return moveY; }
    bool IsLockedA() const { return lockedA != 0; }
    bool IsLockedB() const { return lockedB != 0; }
    bool IsMoving() const { return moving != 0; }
    bool IsHit() const { return hit != 0; }
    bool IsApplauseAllowed() const { return applauseAllowed != 0; }
    bool IsFinishing() const { return finishing != 0; }
    int GetCountdown() const { return countdown; }
    // Where the current ball is drawn this frame.
    int DrawnBallX() const;
    int DrawnBallY() const;

private:
    void Aim(int now);
    void MoveGauge(int& value, int now);
    void PlayApplause();
    void Draw(CSpriteItem& sprite, int frame, int x, int y, CDirectDrawSurface* surface, bool locked);

    CImageItem background;
    std::array<CSpriteItem, kPlayerCount> players;
    std::array<CSpriteItem, 2> balls;
    CSpriteItem gauges;
    std::array<int, 2> progress{};
    std::array<int, 2> ballX{};
    std::array<int, 2> ballY{};
    int player = 0;
    int ball = 0;
    int swingFrame = 1;
    int gaugeA = 0;
    int gaugeB = 0;
    int gaugeStep = kGaugeStep;
    int moveStep = 0;
    int moveX = 0;
    int moveY = 0;
    Timer swingTimer;
    Timer moveTimer;
    std::uint8_t lockedA = 0;
    std::uint8_t lockedB = 0;
    std::uint8_t moving = 0;
    std::uint8_t shotOver = 0;
    std::uint8_t hit = 0;
    std::uint8_t applauseAllowed = 0;
    std::uint8_t finishing = 0;
    int countdown = kFinishMs;
    int elapsed = -1;
    int lastTime = 0;
    std::unique_ptr<CSoundManager> sounds;
    bool soundsRegistered = false;
};
