/*
 * Runs a turn-based game in which two balls are driven along one course of points by shots aimed
 * on two gauges. Update aims, judges the shot, advances the swing, moves the ball and passes the
 * turn. Draw does more than paint: it turns a finished swing into a moving ball and detects the
 * end of the game, so play stands still unless both are called. Ball 0 on the last point finishes
 * the page after a countdown, while ball 1 there starts the game over.
 */
#include "puzzles/mail/MailPuzzle.h"

#include <string>

#include "engine/input/InputState.h"
#include "game/core/Game.h"
#include "game/core/InputState.h"
#include "host/CRuntime.h"
#include "puzzles/PageSounds.h"

namespace {

constexpr float kPageVolume = 100.0f;
constexpr int kEffectCategory = 1;
constexpr int kPlayOnce = 0;
constexpr std::uint32_t kMusicVolume = 50;
constexpr std::uint32_t kApplauseVolume = 100;
constexpr int kSpriteX = 60;
constexpr int kSpriteY = 18;
constexpr int kStill = -1;

// The partner's fixed aim, never inside the window.
constexpr int kPartnerA = 10;
constexpr int kPartnerB = 12;
// A missed shot's move.
constexpr int kMissX = 15;
constexpr int kMissY = 10;

// Gauge frames of "Mesures".
constexpr int kCursorFrame = 0;
constexpr int kSecondScaleFrame = 1;
constexpr int kFirstScaleFrame = 2;
constexpr int kGaugeY = 365;
constexpr int kFirstGaugeX = 10;
constexpr int kSecondGaugeX = 310;

constexpr int kWaitingX = 10;
constexpr int kWaitingY = 140;
constexpr int kWaitingStep = 30;

std::string DataFile(const char* name) {
    return std::string(CMailPuzzle::kFolder) + name;
}

int ComputerAim() {
    return HostRand() * CMailPuzzle::kGaugeMax / HOST_RAND_MAX;
}

} // namespace

CMailPuzzle::~CMailPuzzle() {
    Destroy();
}

// A failure returns at once and leaves what was already made in place; the destructor's Destroy
// releases it, so Destroy has to cope with a half-built page.
bool CMailPuzzle::Create() {
    CGame* game = GetGame();
    if (game->cursorCount > 0)
        game->currentCursor = 0;
    if (!Init(kPageName, nullptr, kPageVolume))
        return false;
    CDirectDrawWindow* window = game->GetWindow();
    if (!background.CreateAt("Background", DataFile("vue_top.jpg").c_str(), window, 0, 0))
        return false;
    for (int i = 0; i < kPlayerCount; ++i) {
        const std::string file = DataFile(kPlayers[i]) + ".SPR";
        if (!players[i].Create(kPlayers[i], file.c_str(), kStill, window, kSpriteX, kSpriteY, false))
            return false;
    }
    if (!balls[0].Create("BouleBleue", DataFile("boule_bleu.SPR").c_str(), kStill, window, kSpriteX, kSpriteY,
                         false) ||
        !balls[1].Create("BouleJaune", DataFile("boule_marron.SPR").c_str(), kStill, window, kSpriteX,
                         kSpriteY, false) ||
        !gauges.Create("Mesures", DataFile("Mesure.SPR").c_str(), kStill, window, kSpriteX, kSpriteY, false))
        return false;

    if (!StartPageMusic(game, sounds, m_soundManager, soundsRegistered, DataFile("MA_Music.APC").c_str(),
                        kMusicVolume))
        return false;

    ResetGame();
    finishing = 0;
    countdown = kFinishMs;
    elapsed = -1;
    return true;
}

void CMailPuzzle::Destroy() {
    background.Destroy();
    for (CSpriteItem& p : players)
        p.Destroy();
    for (CSpriteItem& b : balls)
        b.Destroy();
    gauges.Destroy();
    ReleasePageSounds(GetGame(), sounds, m_soundManager, soundsRegistered);
}

void CMailPuzzle::ResetGame() {
    for (int b = 0; b < 2; ++b) {
        progress[b] = 0;
        ballX[b] = kCourseX[0];
        ballY[b] = kCourseY[0];
    }
    moveX = moveY = 0;
    player = 0;
    ball = 0;
    swingFrame = 1;
    gaugeA = gaugeB = 0;
    gaugeStep = kGaugeStep;
    swingTimer = Timer{kSwingMs, -1};
    moveTimer = Timer{kMoveMs, -1};
    moveStep = 0;
    lockedA = lockedB = moving = shotOver = hit = applauseAllowed = 0;
    applauseAllowed = 1;
}

// Player and ball advance separately, so players 0 and 2 share ball 0 only while kPlayerCount is
// even.
void CMailPuzzle::NextTurn() {
    gaugeA = gaugeB = 0;
    gaugeStep = kGaugeStep;
    lockedA = lockedB = moving = shotOver = 0;
    player = (player + 1) % kPlayerCount;
    ball = (ball + 1) % 2;
}

// A last of -1 makes the first call the starting moment. Time is measured from the last firing,
// not the last call, so each call subtracts the whole span again: from 100 with a call every 10
// ms, value goes 100, 90, 70, 40, 0, -50 and fires after 50 ms. The pace therefore depends on the
// call rate.
bool CMailPuzzle::StepTimer(Timer& timer, int periodMs, int now) {
    if (timer.last == -1)
        timer.last = now;
    const int since = now - timer.last;
    timer.value -= since;
    if (timer.value >= 0)
        return false;
    timer.value = periodMs - since;
    timer.last = now;
    return true;
}

void CMailPuzzle::MoveGauge(int& value, int now) {
    if (!StepTimer(moveTimer, kGaugeMs, now))
        return;
    // The direction turns only after an end has been passed, so the value can stand up to one step
    // below 0 or above kGaugeMax.
    value += gaugeStep;
    if (value > kGaugeMax)
        gaugeStep = -kGaugeStep;
    else if (value < 0)
        gaugeStep = kGaugeStep;
}

void CMailPuzzle::Aim(int now) {
    if (player == 0) {
        if (!lockedA)
            MoveGauge(gaugeA, now);
        else if (!lockedB)
            MoveGauge(gaugeB, now);
    } else if (player == 2) {
        gaugeA = kPartnerA;
        gaugeB = kPartnerB;
        lockedA = lockedB = 1;
    } else {
        // Drawn anew on each Update until Draw launches the ball, so the last pair drawn decides
        // the shot.
        gaugeA = ComputerAim();
        gaugeB = ComputerAim();
        lockedA = lockedB = 1;
    }
}

void CMailPuzzle::PlayApplause() {
    // Cleared before loading, so a sound that cannot be added is not tried again on each frame of
    // the move. ResetGame allows it again, and "Bravo" may then still be there from the earlier
    // game, hence the removal first.
    applauseAllowed = 0;
    sounds->RemoveSound("Bravo");
    if (sounds->AddSound("Bravo", DataFile("Bravos.APC").c_str(), kEffectCategory, true, true)) {
        sounds->SetVolume("Bravo", kApplauseVolume);
        sounds->PlaySound("Bravo", kPlayOnce);
    }
}

void CMailPuzzle::Update(int timeMs) {
    if (sounds)
        sounds->Update(timeMs);
    elapsed = elapsed == -1 ? 0 : timeMs - lastTime;
    lastTime = timeMs;
    bool down = false;
    bool wasDown = false;
    GetInputButton(CInputState::kButtonMouseLeft, down, wasDown);

    if (!moving)
        Aim(timeMs);

    if (lockedA && lockedB && !moving) {
        const int p = progress[1];
        const int lo = WindowLow(p);
        const int hi = WindowHigh(p);
        // Both gauges must lie strictly inside the window: with bounds 20 and 30, 21 to 29 hit,
        // while 20 and 30 miss.
        const int next = progress[ball] + 1;
        // A ball already on the last point has nowhere to go: it can only miss.
        if (lo < gaugeA && gaugeA < hi && lo < gaugeB && gaugeB < hi && next < kPointCount) {
            moveX = kCourseX[next] - ballX[ball];
            moveY = kCourseY[next] - ballY[ball];
            hit = 1;
        } else {
            moveX = kMissX;
            moveY = kMissY;
            hit = 0;
        }
        if (StepTimer(swingTimer, kSwingMs, timeMs))
            ++swingFrame;
    }

    if (moving) {
        if (progress[ball] == kLastPoint - 1 && hit && applauseAllowed)
            PlayApplause();
        // The move ends one step after kMoveSteps, so the ball is also shown at its full distance
        // before the turn passes.
        if (StepTimer(moveTimer, kMoveMs, timeMs) && ++moveStep > kMoveSteps) {
            moveStep = 0;
            moveTimer = Timer{kMoveMs, -1};
            moving = 0;
            shotOver = 1;
        }
    }

    if (shotOver) {
        // ballX and ballY keep the starting point throughout the move. Only a hit replaces them,
        // so a missed ball is drawn back where it started.
        if (hit && progress[ball] < kLastPoint) {
            ++progress[ball];
            ballX[ball] = kCourseX[progress[ball]];
            ballY[ball] = kCourseY[progress[ball]];
        }
        NextTurn();
    }

    // Only the press itself counts, so holding the button locks one gauge, not both. A press
    // during a move also sets a lock, which NextTurn clears when the shot ends.
    if (down && !wasDown) {
        if (!lockedA)
            lockedA = 1;
        else if (!lockedB)
            lockedB = 1;
    }
}

int CMailPuzzle::DrawnBallX() const {
    // Multiplying before dividing keeps the integer steps from collapsing to 0: halfway through a
    // miss, the 15 pixels give 7.
    return moving ? ballX[ball] + moveX * moveStep / kMoveSteps : ballX[ball];
}

int CMailPuzzle::DrawnBallY() const {
    return moving ? ballY[ball] + moveY * moveStep / kMoveSteps : ballY[ball];
}

void CMailPuzzle::Draw(CSpriteItem& sprite, int frame, int x, int y, CDirectDrawSurface* surface,
                       bool locked) {
    // A frame out of range leaves the sprite on the frame it had.
    if (frame >= 0 && frame < sprite.GetFrameCount())
        sprite.frame = frame;
    sprite.SetPosition(x, y);
    sprite.Draw(surface, locked);
}

void CMailPuzzle::Draw(CDirectDrawSurface* surface, bool locked) {
    if (finishing) {
        // elapsed comes from the last Update; nothing is painted while the countdown runs.
        countdown -= elapsed;
        if (countdown < 0)
            SetFinished();
        return;
    }
    background.Draw(surface, locked);
    int waitingY = kWaitingY;
    for (int i = 0; i < kPlayerCount; ++i) {
        if (i == player)
            continue;
        Draw(players[i], 0, kWaitingX, waitingY, surface, locked);
        waitingY += kWaitingStep;
    }

    // Frames 1 to 3 are the swing, and reaching 4 launches the ball before that frame could be
    // drawn. Clearing the locks stops the shot from being judged again. moveTimer also drives the
    // gauges, so it is restarted here for the ball.
    if (swingFrame > 3) {
        swingFrame = 1;
        swingTimer = Timer{kShotSwingMs, -1};
        lockedA = lockedB = 0;
        moving = 1;
        moveTimer = Timer{kMoveMs, -1};
        moveStep = 0;
    }

    Draw(players[player], swingFrame, ballX[ball] - 11, ballY[ball] - 27, surface, locked);

    Draw(gauges, kFirstScaleFrame, kFirstGaugeX, kGaugeY, surface, locked);
    Draw(gauges, kSecondScaleFrame, kSecondGaugeX, kGaugeY, surface, locked);
    // Both cursors are hidden during the swing, when both locks are set, and return with the move.
    // The partner's 10 and 12 then appear at x 20 and 322.
    if (moving || (lockedA && !lockedB)) {
        Draw(gauges, kCursorFrame, gaugeA + kFirstGaugeX, kGaugeY, surface, locked);
        Draw(gauges, kCursorFrame, gaugeB + kSecondGaugeX, kGaugeY, surface, locked);
    } else if (!lockedA && !lockedB) {
        Draw(gauges, kCursorFrame, gaugeA + kFirstGaugeX, kGaugeY, surface, locked);
    }

    Draw(balls[ball], 0, DrawnBallX(), DrawnBallY(), surface, locked);

    // The end is read from the coordinates, not from progress, so no earlier course point may
    // share both with the last one.
    if (ballX[0] == kCourseX[kLastPoint] && ballY[0] == kCourseY[kLastPoint]) {
        countdown = kFinishMs;
        finishing = 1;
    } else if (ballX[1] == kCourseX[kLastPoint] && ballY[1] == kCourseY[kLastPoint]) {
        ResetGame();
    }
}
