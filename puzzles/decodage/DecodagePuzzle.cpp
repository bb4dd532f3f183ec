/*
 * Turns mouse presses into wheel turns and number checks until the five rows hold their codes,
 * then counts down to the end of the page. Update looks for completion first and hands a fresh
 * left press to Press, which changes the rows; Draw paints them and reports the finish. A row
 * counts as solved while its valueSet equals its code, and no separate flag exists. Press leaves
 * the row just set in lastRowSet for the next Draw, which clears it. Create has to succeed before
 * the page is updated or drawn.
 */
#include "puzzles/decodage/DecodagePuzzle.h"

#include <string>

#include "engine/input/InputState.h"
#include "game/core/Game.h"
#include "game/core/InputState.h"
#include "puzzles/PageClock.h"
#include "puzzles/PageSounds.h"

namespace {

constexpr float kPageVolume = 100.0f;
constexpr int kEffectCategory = 1;
constexpr int kPlayOnce = 0;
constexpr std::uint32_t kFullVolume = 100;
constexpr int kTensX = 277;
constexpr int kUnitsX = 303;
constexpr int kButtonX = 336;
constexpr int kRowTops[CDecodagePuzzle::kRowCount] = {30, 120, 210, 300, 390};
constexpr int kButtonTops[CDecodagePuzzle::kRowCount] = {49, 143, 229, 320, 409};
// No code may be 0: valueSet starts at 0 and returns there after a wrong number, so such a row
// would count as solved untouched.
constexpr int kCodes[CDecodagePuzzle::kRowCount] = {16, 21, 24, 28, 7};
constexpr int kButtonUp = 0;
constexpr int kButtonPressed = 1;

std::string DataFile(const char* name) {
    return std::string(CDecodagePuzzle::kFolder) + name;
}

// Inside the box, its edges excluded.
bool Inside(int x, int y, int left, int top, int width, int height) {
    // With strict comparisons the tens wheel at 277, 26 wide, takes x from 278 to 302 and the
    // units wheel takes 304 to 328. Column 303, where they meet, belongs to neither.
    return x > left && x < left + width && y > top && y < top + height;
}

// One sprite serves several places in a frame, so frame and position are set before each draw. A
// frame number out of range leaves the sprite on its previous frame.
void DrawFrame(CSpriteItem& sprite, int frame, int x, int y, CDirectDrawSurface* surface, bool locked) {
    if (frame >= 0 && frame < sprite.GetFrameCount())
        sprite.SetFrame(frame);
    sprite.SetPosition(x, y);
    sprite.Draw(surface, locked);
}

} // namespace

CDecodagePuzzle::~CDecodagePuzzle() {
    Destroy();
}

// Must run before the first Update: default rows have valueSet and code both 0, which reads as
// five solved rows.
void CDecodagePuzzle::InitRows() {
    for (int i = 0; i < kRowCount; ++i)
        rows[i] = Row{kTensX, kUnitsX, kRowTops[i], kButtonX, kButtonTops[i], 0, 0, kCodes[i], 0};
    lastRowSet = -1;
}

bool CDecodagePuzzle::Create() {
    CGame* game = GetGame();
    if (game->cursorCount > 0)
        game->currentCursor = 0;
    if (!Init(kPageName, nullptr, kPageVolume))
        return false;
    CDirectDrawWindow* window = game->GetWindow();
    // The chain stops at the first failure and Create cleans up nothing itself; what was already
    // made stays until Destroy, which the destructor calls.
    if (!background.CreateAt("Background", DataFile("fond640.jpg").c_str(), window, 0, 0) ||
        !digits.Create("Chiffres", DataFile("chiffre.SPR").c_str(), -1, window, 0, 0, false) ||
        !covers.Create("Cache", DataFile("cache.SPR").c_str(), -1, window, 0, 0, false) ||
        !setButton.Create("OkSet", DataFile("set_ok.SPR").c_str(), -1, window, 0, 0, false))
        return false;

    // The order matters: `sounds` is used for the click only after StartPageMusic has succeeded.
    if (!StartPageMusic(game, sounds, m_soundManager, soundsRegistered, DataFile("DC_Music.APC").c_str(),
                        kFullVolume) ||
        !sounds->AddSound("Clic", DataFile("DC_clic.APC").c_str(), kEffectCategory, false, true))
        return false;

    InitRows();
    countdown = kFinishMs;
    lastTime = -1;
    elapsed = 0;
    finishing = 0;
    return true;
}

void CDecodagePuzzle::Destroy() {
    background.Destroy();
    digits.Destroy();
    covers.Destroy();
    setButton.Destroy();
    ReleasePageSounds(GetGame(), sounds, m_soundManager, soundsRegistered);
}

void CDecodagePuzzle::Update(int timeMs) {
    // From here on no input is read, so the solved wheels stay as they are while the countdown
    // runs.
    if (finishing) {
        elapsed = StepPageClock(lastTime, timeMs);
        countdown -= elapsed;
        return;
    }
    if (sounds)
        sounds->Update(timeMs);
    bool down = false;
    bool wasDown = false;
    GetInputButton(CInputState::kButtonMouseLeft, down, wasDown);

    // Tested before the press is handled, so the press that solves the fifth row is noticed in the
    // following Update.
    bool allSolved = true;
    for (int i = 0; i < kRowCount; ++i)
        allSolved = allSolved && IsSolved(i);
    if (allSolved) {
        finishing = 1;
        return;
    }
    // Acts on the change from up to down, so a held button turns a wheel once.
    if (!down || wasDown)
        return;
    CGame* game = GetGame();
    game->input.mouse.x = MouseX;
    game->input.mouse.y = MouseY;
    mouseX = MouseX;
    mouseY = MouseY;
    Press(mouseX, mouseY);
}

void CDecodagePuzzle::Press(int x, int y) {
    for (int i = 0; i < kRowCount; ++i) {
        Row& row = rows[i];
        const bool solved = IsSolved(i);
        if (Inside(x, y, row.tensX, row.top, kWheelWidth, kWheelHeight)) {
            sounds->SetVolume("Clic", kFullVolume);
            sounds->PlaySound("Clic", kPlayOnce);
            // Wraps from 9 to 0 without carrying into the other wheel.
            if (!solved)
                row.tens = (row.tens + 1) % 10;
        }
        if (Inside(x, y, row.unitsX, row.top, kWheelWidth, kWheelHeight)) {
            sounds->SetVolume("Clic", kFullVolume);
            sounds->PlaySound("Clic", kPlayOnce);
            if (!solved)
                row.units = (row.units + 1) % 10;
        }
        if (!solved && Inside(x, y, row.buttonX, row.buttonY, kButtonWidth, kButtonHeight)) {
            sounds->PlaySound("Clic", kPlayOnce);
            // Wheels at 1 and 6 give 16, which solves the first row; 6 and 1 give 61, which resets
            // it.
            row.valueSet = 10 * row.tens + row.units;
            lastRowSet = i;
            if (row.valueSet != row.code) {
                row.tens = 0;
                row.units = 0;
                row.valueSet = 0;
            }
        }
    }
}

void CDecodagePuzzle::Draw(CDirectDrawSurface* surface, bool locked) {
    // Needs a countdown below 0; at exactly 0 the page is still painted.
    if (countdown < 0 && finishing) {
        SetFinished();
        return;
    }
    background.Draw(surface, locked);
    for (int i = 0; i < kRowCount; ++i) {
        if (IsSolved(i))
            continue;
        DrawFrame(covers, i, 0, 0, surface, locked);
        DrawFrame(setButton, i == lastRowSet ? kButtonPressed : kButtonUp, rows[i].buttonX, rows[i].buttonY,
                  surface, locked);
    }
    // Digits are drawn after the covers so that they lie on top, and solved rows keep theirs.
    for (const Row& row : rows) {
        DrawFrame(digits, row.tens, row.tensX, row.top, surface, locked);
        DrawFrame(digits, row.units, row.unitsX, row.top, surface, locked);
    }
    lastRowSet = -1;
}
